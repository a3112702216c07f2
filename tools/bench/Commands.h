#pragma once

#include <CLI/CLI.hpp>
#include <functional>

#include "tools/bench/BenchOptions.h"

// The work of the command the command line chose.
using CommandRun = std::function<void()>;

// Each adds one command under its parent. When the command line chooses it,
// it leaves its work in run, to be done once the whole line is read; the work
// throws a Failure when it cannot be done.
void AddDoctorCommand(CLI::App& parent, const BenchOptions& options, CommandRun& run);
void AddDemoCommand(CLI::App& parent, const BenchOptions& options, CommandRun& run);
void AddInitCommand(CLI::App& parent, const BenchOptions& options, CommandRun& run);
void AddCameraInfoCommand(CLI::App& camera, const BenchOptions& options, CommandRun& run);
void AddCaptureCommand(CLI::App& camera, const BenchOptions& options, CommandRun& run);
void AddRecordCommand(CLI::App& camera, const BenchOptions& options, CommandRun& run);
void AddExposureCommand(CLI::App& camera, const BenchOptions& options, CommandRun& run);
void AddRegionsCommand(CLI::App& camera, const BenchOptions& options, CommandRun& run);
void AddSaveCommand(CLI::App& camera, const BenchOptions& options, CommandRun& run);
void AddStepperInfoCommand(CLI::App& stepper, const BenchOptions& options, CommandRun& run);
void AddMoveCommand(CLI::App& stepper, const BenchOptions& options, CommandRun& run);
void AddJogCommand(CLI::App& stepper, const BenchOptions& options, CommandRun& run);
void AddMotorSwitchCommands(CLI::App& stepper, const BenchOptions& options, CommandRun& run);
void AddLiveCommand(CLI::App& parent, const BenchOptions& options, CommandRun& run);
