// A small host that starts Core.
int main() { return 0; }
