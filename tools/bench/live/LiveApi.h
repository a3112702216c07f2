#pragma once

#include <functional>
#include <string>
#include <string_view>

class FrameHub;
class LiveCamera;
class LiveMotors;
class LiveRecording;
class PrintedLog;

struct ApiReply {
    unsigned status = 200;
    std::string contentType = "application/json";
    std::string body;
};

// What the page asks of the bench, apart from the frame stream: the page, the
// state, and the requests that change something. Each of those carries the
// run's token and a JSON object; one that is refused changes nothing.
// Nothing here waits on a plug-in: the state is read from what the capture
// and control threads keep, and a change is answered by the worker of the
// plug-in it is for, once done.
class LiveApi {
public:
    // Called once with the reply, on the caller's thread or a plug-in's worker.
    using Answer = std::function<void(ApiReply)>;

    LiveApi(LiveCamera& camera, LiveMotors& motors, FrameHub& hub, PrintedLog& log, LiveRecording& recording,
            std::string token);

    ApiReply Get(std::string_view target) const;
    void Post(std::string_view target, std::string_view token, std::string_view contentType, std::string_view body,
              Answer answer);
    // Compares in a time that does not depend on where a guess goes wrong.
    bool Authorised(std::string_view token) const;

private:
    std::string State(std::string_view query) const;

    LiveCamera& camera_;
    LiveMotors& motors_;
    FrameHub& hub_;
    PrintedLog& log_;
    LiveRecording& recording_;
    const std::string token_;
};

// A new token of 128 random bits, as 32 hexadecimal digits.
std::string NewToken();

// The value of a query parameter in a request target, empty when it has none.
std::string QueryValue(std::string_view target, std::string_view name);
