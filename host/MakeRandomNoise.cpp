// Writes the default noise texture of the bakers: a 256 x 256 32-bit TGA whose alpha (and grey
// level) is uniformly random from a fixed seed, so every build makes the same picture.
//   drovane_random_noise OUT.tga
#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: drovane_random_noise OUT.tga\n", stderr);
    return 2;
  }
  constexpr int SIDE = 256;
  std::vector<unsigned char> aub(18 + SIDE * SIDE * 4, 0);
  aub[2] = 2;  // uncompressed true colour
  aub[12] = SIDE & 0xFF;
  aub[13] = SIDE >> 8;
  aub[14] = SIDE & 0xFF;
  aub[15] = SIDE >> 8;
  aub[16] = 32;
  aub[17] = 0x28;  // 8 alpha bits, top-left origin
  // A 64-bit linear congruential generator; its top byte is uniform.
  std::uint64_t ull = 0x5DEECE66DULL;
  for (int i = 0; i < SIDE * SIDE; i++) {
    ull = ull * 6364136223846793005ULL + 1442695040888963407ULL;
    const unsigned char ub = static_cast<unsigned char>(ull >> 56);
    unsigned char* pub = &aub[18 + i * 4];
    pub[0] = pub[1] = pub[2] = ub;  // blue, green, red
    pub[3] = ub;                    // alpha
  }
  std::FILE* pf = std::fopen(argv[1], "wb");
  if (pf == nullptr || std::fwrite(aub.data(), 1, aub.size(), pf) != aub.size() || std::fclose(pf) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
