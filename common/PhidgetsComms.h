// Implemented in platform/VexloDeviceCommon/; virtual order fixed: plug-ins built against the library bind to it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "common/GenericComms.h"

// A Phidgets board opened by the serial number in its connection text. The
// derived driver stores the library handle in `connection` before opening;
// closing stops the handle's events and destruction deletes the handle.
// `status` follows the board's attach and detach events.
class PhidgetsComms : public GenericComms {
public:
    PhidgetsComms();
    ~PhidgetsComms() override;

    // Opens the board whose serial number the text holds (decimal) and waits,
    // at most 2 s, for it to attach: BeginOpen, then WaitForAttach.
    int OpenConnection(std::string address) override;
    // The two halves of OpenConnection, so that several boards can attach at
    // once. BeginOpen asks the library for the board and returns without
    // waiting (0 when asked; a text that is not a number opens nothing).
    // WaitForAttach waits until the board is attached, at most until 2 s
    // after its BeginOpen: 0 when attached. A board that attaches after the
    // wait still makes the connection usable.
    int BeginOpen(std::string address);
    int WaitForAttach();
    int CloseConnection() override;
    // Read safely while the library's thread reports attach and detach.
    int IsOpen() override;

    virtual int AttachHandler(void* handle);
    virtual int DetachHandler(void* handle);
    virtual int ErrorHandler(void* handle, int code, const char* description);
    virtual int RefreshDeviceList();
    virtual int GetProperties();

    int serialNumber = -1;  // the board asked for by OpenConnection

private:
    static constexpr int kAttachTimeoutMs = 2000;

    // The library reports attach and detach on its own thread.
    std::mutex attachMutex_;
    std::condition_variable attachChanged_;
    bool opened_ = false;
    std::chrono::steady_clock::time_point attachDeadline_;
};
