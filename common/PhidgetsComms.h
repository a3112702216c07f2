#pragma once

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
    // at most 2 s, for it to attach. 0 when the board is attached. A text that
    // is not a number opens nothing; a board that attaches after the wait
    // still makes the connection usable.
    int OpenConnection(std::string address) override;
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
};
