// The sample game's program: starts the engine and shuts it down.
#include "Core/Console.h"
#include "startup/Engine.h"

using namespace DrovaneEngine;

namespace {

void GameMain() { conLogF("The sample game runs on the engine.\n"); }

}  // namespace

int main(int argc, char** argv) { return engRun(&GameMain, argc, argv, "sample_game"); }
