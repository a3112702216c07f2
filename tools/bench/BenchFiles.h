#pragma once

#include <filesystem>

// What the bench loads and copies: the two plug-ins and the demo
// configuration. A bench run from its build folder takes those of that build;
// an installed one takes those installed with it, wherever the tree was put.
struct BenchFiles {
    std::filesystem::path cameraPlugin;
    std::filesystem::path stepperPlugin;
    std::filesystem::path demoFolder;
};

BenchFiles LocateBenchFiles();
