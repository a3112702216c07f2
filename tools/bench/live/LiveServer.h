#pragma once

#include <memory>
#include <string>

class FrameHub;
class LiveApi;

// The page's server: HTTP for the page, the state and the requests, and a
// WebSocket stream of binary frames at /stream, for pages of its own origin. It runs on a thread of its
// own, which never calls a plug-in; every connection is served without
// waiting on another, and a stream sends a channel's newest frame whenever its
// browser has taken the last. It answers only requests whose Host names it
// (against DNS rebinding) and keeps at most 64 connections.
class LiveServer {
public:
    // Listens on the address and port (0: any free port); a Failure when it cannot.
    LiveServer(LiveApi& api, FrameHub& hub, const std::string& address, unsigned short port);
    ~LiveServer();
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    unsigned short Port() const;
    // Closes the listener, every connection and stream, and ends the thread.
    void Stop();

private:
    struct Running;
    std::unique_ptr<Running> running_;
};
