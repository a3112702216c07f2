// vexlo-bench live: both plug-ins started once and kept running, with the
// instrument shown and driven in a browser.

#include <pthread.h>
#include <signal.h>

#include <memory>
#include <string>

#include "tools/bench/Commands.h"
#include "tools/bench/live/CaptureLoops.h"
#include "tools/bench/live/FrameHub.h"
#include "tools/bench/live/LiveApi.h"
#include "tools/bench/live/LiveCamera.h"
#include "tools/bench/live/LiveMotors.h"
#include "tools/bench/live/LiveRecording.h"
#include "tools/bench/live/LiveServer.h"
#include "tools/bench/live/PrintedLog.h"

namespace {

struct LiveOptions {
    unsigned short port = 8765;
    std::string listen = "127.0.0.1";
    std::string recordings = ".";
};

// Ctrl-C and a termination request are taken by the main thread alone, which
// waits for them; every thread started after this inherits the mask.
sigset_t StopSignals() {
    // The signals must be blocked for sigwait to collect them; one that arrives during start-up
    // stays pending until Run gets there.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// The live view's threads, in the order Run starts them:
// - main: blocks the stop signals (so every later thread inherits the mask),
//   builds everything below, then waits in sigwait for Ctrl-C or SIGTERM;
// - the log pump (PrintedLog): reads the pipe that standard output now goes
//   into, keeps the lines for the page and writes them on to the terminal;
// - the camera's worker ("live camera", a PluginWorker): the browsers'
//   camera changes, one at a time, and a restart;
// - the stepper's worker ("live motors"): the browsers' motor changes, and
//   the readings ten times a second while a page asks for them; the stepper
//   plug-in's start before it, on main, opens the Phidgets boards, which
//   starts the Phidgets layer's event thread: it runs the plug-in's board
//   handlers until the process ends (the stepper plug-in stays loaded);
// - one capture thread per channel (CaptureLoops): each calls the camera
//   facade directly, at the same time as the others and as the camera's
//   worker (only a restart waits for them: FacadeTurns), and publishes to
//   the hub and the recording; a recording adds its writer thread, and one
//   more that ends it;
// - the server ("live server"): every connection, on one thread that reads
//   what the workers and capture threads keep and never calls a plug-in.
// Stopping ends the stepper's worker (and stops the moved motors), the
// camera's worker, the captures, the recording and last the server, each
// before the next (why, below); the objects then go in reverse order of
// construction, the log pump last, so that what the plug-ins print on their
// way out still reaches the terminal.
void Run(const BenchOptions& options, const LiveOptions& live) {
    const sigset_t signals = StopSignals();
    PrintedLog log;
    LiveCamera camera(options);
    LiveMotors motors(options);
    FrameHub hub(camera.Channels());
    LiveRecording recording(live.recordings, camera.Read().configPath);
    const std::string token = NewToken();
    LiveApi api(camera, motors, hub, log, recording, token);
    CaptureLoops loops(camera, hub, recording);
    LiveServer server(api, hub, live.listen, live.port);
    const std::string host = live.listen.find(':') == std::string::npos ? live.listen : "[" + live.listen + "]";
    log.Tell("live view of " + std::to_string(hub.Channels().size()) + " channels and " +
             std::to_string(motors.Motors().size()) + " motors; open\n  http://" + host + ":" +
             std::to_string(server.Port()) + "/?token=" + token + "\nCtrl-C ends it.\n");
    int received = 0;
    sigwait(&signals, &received);
    log.Tell("stopping: the motors moved get a velocity limit of 0\n");
    // The workers end while the server still runs, so that a change still
    // waiting is refused to its browser and nothing answers into a closed server.
    motors.StopMoved();
    camera.Worker().Finish();
    loops.Stop();
    recording.Stop();
    server.Stop();
}

}  // namespace

void AddLiveCommand(CLI::App& parent, const BenchOptions& options, CommandRun& run) {
    auto live = std::make_shared<LiveOptions>();
    CLI::App* command = parent.add_subcommand(
        "live", "Start both plug-ins once and serve the instrument to a browser: lines, cells, exposure, motors");
    command->add_option("--port", live->port, "TCP port (default 8765; 0: any free port)");
    command->add_option("--listen", live->listen,
                        "address to listen on (default 127.0.0.1; another lets other machines in)");
    command->add_option("--recordings", live->recordings,
                        "folder the page's Record button writes its HDF5 files into (default: the current one)");
    command->callback([&options, &run, live] { run = [&options, live] { Run(options, *live); }; });
}
