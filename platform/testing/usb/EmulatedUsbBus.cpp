/*
 * Lets libusb find and drive emulated USB devices in a umockdev testbed. Plugging adds a device's
 * sysfs entry and a handler for the ioctls of its node. A submitted transfer goes to the functions
 * the test supplied and ends at once or waits; the host collects it with a reap, which first tries
 * the waiting ones again. The ioctls arrive on umockdev's thread while the test calls from its
 * own, so a mutex in each device guards its state. The supplied functions run under that mutex and
 * must not call back into the same device.
 */
#include "platform/testing/usb/EmulatedUsbBus.h"

#include <libusb.h>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <sys/stat.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace vexlo::test {
namespace {

// A device is made on the test's thread and handled on umockdev's, which
// hands its requests over in code not built for ThreadSanitizer: the hand-over
// is told to it here.
void HandOver([[maybe_unused]] void* what) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(what);
#endif
}
// Pairs with HandOver on the same address: what was written before the release there counts as
// visible after the acquire here.
void TakeOver([[maybe_unused]] void* what) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(what);
#endif
}

constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint8_t kStringDescriptor = 3;
constexpr std::size_t kSetupBytes = 8;

// USB sends numbers low byte first: 0x0403 becomes 03 04.
void Append16(std::vector<std::uint8_t>& bytes, unsigned value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Device descriptor, then the one configuration with its interfaces and
// bulk endpoints, as sysfs shows them in "descriptors".
std::vector<std::uint8_t> Descriptors(const EmulatedUsbDescription& d) {
    // An 18-byte device descriptor for USB 2.0 that leaves the class to the interfaces and gives
    // endpoint 0 packets of 64 bytes.
    std::vector<std::uint8_t> bytes{18, 1, 0x00, 0x02, 0, 0, 0, 64};
    Append16(bytes, d.vendor);
    Append16(bytes, d.product);
    Append16(bytes, d.release);
    // String indexes 1, 2 and 3 for manufacturer, product and serial number, which Control answers
    // in that order, then the number of configurations.
    bytes.insert(bytes.end(), {1, 2, 3, 1});
    std::size_t total = 9;
    // The configuration states its full length ahead of its parts: two interfaces with two
    // endpoints each give 9 + 2 * (9 + 14) = 55. A descriptor added below has to be counted here
    // too.
    for (const auto& endpoints : d.interfaces) total += 9 + 7 * endpoints.size();
    bytes.insert(bytes.end(), {9, 2});
    Append16(bytes, static_cast<unsigned>(total));
    // Configuration value 1 without a name, bus powered, and 50 units of 2 mA.
    bytes.insert(bytes.end(), {static_cast<std::uint8_t>(d.interfaces.size()), 1, 0, 0x80, 50});
    for (std::size_t i = 0; i < d.interfaces.size(); ++i) {
        const bool hid = d.interfaceClass == 3;
        bytes.insert(
            bytes.end(),
            {9, 4, static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(d.interfaces[i].size()), d.interfaceClass,
             static_cast<std::uint8_t>(hid ? 0 : 0xFF), static_cast<std::uint8_t>(hid ? 0 : 0xFF), 0});
        for (const std::uint8_t endpoint : d.interfaces[i]) {
            bytes.insert(bytes.end(), {7, 5, endpoint, d.transferType});
            Append16(bytes, d.maxPacket);
            // The polling interval, which matters for interrupt endpoints and is 0 for bulk ones.
            bytes.push_back(static_cast<std::uint8_t>(d.transferType == 3 ? 1 : 0));
        }
    }
    return bytes;
}

// The testbed's record is text, so the binary descriptors go into it as two hex digits a byte.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char digits[3];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// Each character becomes one 16-bit unit, so "FTDI" takes 2 + 8 = 10 bytes. The length has to fit
// in one byte, which allows at most 126 characters.
std::vector<std::uint8_t> StringDescriptor(const std::string& text) {
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(2 + 2 * text.size()), kStringDescriptor};
    for (const char c : text) Append16(bytes, static_cast<unsigned char>(c));
    return bytes;
}

}  // namespace

// Owns the testbed. The devices use it until their destruction, so they have to go first.
struct EmulatedUsbBus::Testbed {
    UMockdevTestbed* bed = umockdev_testbed_new();
    ~Testbed() { g_object_unref(bed); }
};

namespace {

// umockdev's uevent sender aborts the process when a listener's socket has
// gone between finding it and sending to it, and libusb opens its udev
// monitor with the process's first context and closes it with its last: a
// host's last connection closing on its thread while a device comes or goes
// on another could hit that window. A context held while the bus sends keeps
// the monitor up until the uevent has gone. Held only then, so that a test
// may still fork from a process with a bus (libusb's threads do not fork).
class UdevListenerHold {
public:
    UdevListenerHold() {
        // A throwing constructor leaves no object, so the destructor never exits a context that
        // was not made.
        if (libusb_init(&context_) != 0) throw std::runtime_error("libusb does not start on the emulated bus");
    }
    ~UdevListenerHold() { libusb_exit(context_); }
    UdevListenerHold(const UdevListenerHold&) = delete;
    UdevListenerHold& operator=(const UdevListenerHold&) = delete;

private:
    libusb_context* context_ = nullptr;
};

}  // namespace

// One device on the bus: its entry in the testbed, the handler of its node and its transfers. Each
// transfer in a queue holds one reference, which is dropped when the host reaps it or the device
// is destroyed.
class EmulatedUsbBus::Device {
public:
    Device(UMockdevTestbed* bed, const EmulatedUsbDescription& description, EmulatedUsbFunctions functions)
        : bed_(bed), description_(description), functions_(std::move(functions)) {
        char node[32];
        std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", description.bus, description.address);
        node_ = node;
        // Bus 1 and address 5 give node /dev/bus/usb/001/005 and path /sys/devices/usb1/1-5.
        syspath_ = "/sys/devices/usb" + std::to_string(description.bus) + "/" + std::to_string(description.bus) + "-" +
                   std::to_string(description.address);
        handler_ = umockdev_ioctl_base_new();
        // The handler keeps this address, so a Device must not move; the bus holds it through a
        // unique_ptr for that.
        g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&Device::OnIoctl), this);
        // Comes after the members are set and before the attach, from which point umockdev's
        // thread may use them.
        HandOver(this);
        // The handler first, so that the node answers once the device appears.
        if (!umockdev_testbed_attach_ioctl(bed_, node_.c_str(), handler_, nullptr))
            throw std::runtime_error("umockdev cannot emulate " + node_);
        // The offsets cut "/sys" and "/dev/" off the paths and take the three-digit bus and
        // address out of the node, so both numbers must stay below 1000. The doubled backslashes
        // put an escaped newline into the record, where an attribute's value ends with one.
        const std::string record =
            "P: " + syspath_.substr(4) + "\nN: " + node_.substr(5) +
            "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=" + node_ + "\nE: BUSNUM=" + node_.substr(13, 3) +
            "\nE: DEVNUM=" + node_.substr(17, 3) + "\nA: busnum=" + std::to_string(description.bus) +
            "\\n\nA: devnum=" + std::to_string(description.address) +
            "\\n\nA: bConfigurationValue=1\\n\nA: speed=480\\n\nA: serial=" + description.serialNumber +
            "\\n\nH: descriptors=" + Hex(Descriptors(description)) + "\n";
        GError* error = nullptr;
        if (!umockdev_testbed_add_from_string(bed_, record.c_str(), &error)) {
            const std::string message = error != nullptr ? error->message : "unknown error";
            g_clear_error(&error);
            throw std::runtime_error("umockdev cannot add " + syspath_ + ": " + message);
        }
    }

    ~Device() {
        {
            std::lock_guard lock(mutex_);
            // Transfers that nobody reaped still hold their references.
            for (auto* queue : {&done_, &pending_, &discarded_}) {
                for (UMockdevIoctlData* urb : *queue) umockdev_ioctl_data_unref(urb);
                queue->clear();
            }
        }
        umockdev_testbed_detach_ioctl(bed_, node_.c_str(), nullptr);
        g_object_unref(handler_);
    }

    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // The lock is released before the event goes out, because the host may answer it with ioctls
    // and Handle takes the same lock. The Device itself stays, so its records can still be read.
    void Unplug() {
        {
            std::lock_guard lock(mutex_);
            gone_ = true;
            // What was in flight ends as on a device that is gone.
            for (UMockdevIoctlData* urb : pending_) {
                Urb(urb)->status = -ESHUTDOWN;
                done_.push_back(urb);
            }
            pending_.clear();
        }
        // The event is sent while the entry still exists, since it describes a device in the
        // testbed.
        umockdev_testbed_uevent(bed_, syspath_.c_str(), "remove");
        umockdev_testbed_remove_device(bed_, syspath_.c_str());
    }

    const EmulatedUsbDescription& Description() const { return description_; }

    // Affects transfers submitted from now on, until the host clears the halt; one already waiting
    // can still finish.
    void Stall(int endpoint) {
        std::lock_guard lock(mutex_);
        halted_.insert(endpoint);
    }

    std::vector<int> ClearedHalts() const {
        std::lock_guard lock(mutex_);
        return clearedHalts_;
    }

    // Replaces an earlier setting for the endpoint, including what was left of its counts.
    void ShortenReads(int endpoint, EmulatedShortReads reads) {
        std::lock_guard lock(mutex_);
        shortReads_[endpoint] = reads;
    }

    // Writes submitted from now on stay pending until the host discards them or the device is
    // unplugged; nothing here lets them through later.
    void HoldWrites(int endpoint) {
        std::lock_guard lock(mutex_);
        heldWrites_.insert(endpoint);
    }

    std::vector<EmulatedControlRequest> ControlRequests() const {
        std::lock_guard lock(mutex_);
        return controlRequests_;
    }

private:
    // The unsigned number an ioctl's argument points to.
    static unsigned Number(UMockdevIoctlData* arg) {
        // The argument is a pointer in the client's memory; resolving it gives a block to read
        // here, whose reference has to be dropped again.
        UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr);
        const unsigned number = *reinterpret_cast<unsigned*>(data->data);
        umockdev_ioctl_data_unref(data);
        return number;
    }

    static usbdevfs_urb* Urb(UMockdevIoctlData* data) { return reinterpret_cast<usbdevfs_urb*>(data->data); }

    // Runs on umockdev's thread. The result tells umockdev whether the request was handled.
    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        TakeOver(self);
        return static_cast<Device*>(self)->Handle(client);
    }

    gboolean Handle(UMockdevIoctlClient* client) {
        std::lock_guard lock(mutex_);
        const gulong request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        // Reaps still get through after an unplug, so that the host can collect the transfers it
        // had in flight; other requests fail at once.
        if (gone_ && request != USBDEVFS_REAPURB && request != USBDEVFS_REAPURBNDELAY) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
        switch (request) {
            case USBDEVFS_GET_CAPABILITIES: {
                // The last of these capabilities promises that reaping works after a disconnect,
                // which the check above keeps true.
                UMockdevIoctlData* capabilities = umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), nullptr);
                *reinterpret_cast<guint32*>(capabilities->data) = USBDEVFS_CAP_BULK_CONTINUATION |
                                                                  USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                                                  USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
                umockdev_ioctl_data_unref(capabilities);
                umockdev_ioctl_client_complete(client, 0, 0);
                return TRUE;
            }
            case USBDEVFS_RESET:
                // Only the test's function sees the reset; claims, halts and queued transfers stay
                // as they are.
                if (functions_.reset) functions_.reset();
                umockdev_ioctl_client_complete(client, 0, 0);
                return TRUE;
            case USBDEVFS_CLAIMINTERFACE:
                // Claims are exclusive, as the kernel keeps them.
                if (!claimed_.insert(Number(arg)).second) {
                    umockdev_ioctl_client_complete(client, -1, EBUSY);
                } else {
                    umockdev_ioctl_client_complete(client, 0, 0);
                }
                return TRUE;
            case USBDEVFS_RELEASEINTERFACE:
                claimed_.erase(Number(arg));
                umockdev_ioctl_client_complete(client, 0, 0);
                return TRUE;
            case USBDEVFS_CLEAR_HALT: {
                const int endpoint = static_cast<int>(Number(arg));
                halted_.erase(endpoint);
                // Noted even if the endpoint was not halted, so a test sees each clear the host
                // asked for.
                clearedHalts_.push_back(endpoint);
                umockdev_ioctl_client_complete(client, 0, 0);
                return TRUE;
            }
            case USBDEVFS_SETINTERFACE:
            case USBDEVFS_SETCONFIGURATION:
            case USBDEVFS_RESETEP:
                // Accepted without effect: the device has one configuration and keeps no state for
                // these.
                umockdev_ioctl_client_complete(client, 0, 0);
                return TRUE;
            case USBDEVFS_GETDRIVER:
            case USBDEVFS_IOCTL:
                // No kernel driver is bound to any interface.
                umockdev_ioctl_client_complete(client, -1, ENODATA);
                return TRUE;
            case USBDEVFS_SUBMITURB:
                Submit(client, arg);
                return TRUE;
            case USBDEVFS_DISCARDURB:
                Discard(client, arg);
                return TRUE;
            case USBDEVFS_REAPURB:
            case USBDEVFS_REAPURBNDELAY:
                Reap(client, arg);
                return TRUE;
            default:
                std::fprintf(stderr, "unhandled ioctl %lx\n", request);
                return FALSE;
        }
    }

    // Starts one transfer. The reference to its data moves into one of the queues, except for an
    // unsupported type, which is refused on the spot. The order of the checks matters: a halted
    // endpoint fails a write even when writes are held.
    void Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        usbdevfs_urb* urb = Urb(urbData);
        // Resolving the buffer makes the pointer inside the URB usable in this process; the
        // branches below read and write through it.
        UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                                                static_cast<gsize>(urb->buffer_length), nullptr);
        umockdev_ioctl_data_unref(buffer);  // its parent keeps it
        urb->status = 0;
        urb->actual_length = 0;
        if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
            Control(urb);
            done_.push_back(urbData);
        } else if (urb->type != USBDEVFS_URB_TYPE_BULK && urb->type != USBDEVFS_URB_TYPE_INTERRUPT) {
            umockdev_ioctl_data_unref(urbData);
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return;
        } else if (halted_.count(urb->endpoint) != 0) {
            // The submission still succeeds; the host learns of the stall from the status when it
            // reaps.
            urb->status = -EPIPE;
            done_.push_back(urbData);
        } else if ((urb->endpoint & 0x80) == 0 && heldWrites_.count(urb->endpoint) != 0) {
            pending_.push_back(urbData);
        } else if ((urb->endpoint & 0x80) == 0) {
            const std::span bytes(static_cast<const std::uint8_t*>(urb->buffer),
                                  static_cast<std::size_t>(urb->buffer_length));
            if (functions_.bulkOut(urb->endpoint, bytes)) {
                urb->actual_length = urb->buffer_length;
            } else {
                Halt(urb);
            }
            // Done either way: a refused write is a finished transfer with an error status.
            done_.push_back(urbData);
        } else if (!TryFinish(urb)) {
            // The device has nothing yet, so the transfer waits for a reap to try it again.
            pending_.push_back(urbData);
        } else {
            done_.push_back(urbData);
        }
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    // Whether the transfer ends now: one to the host once the device brings
    // something, a held write never.
    bool TryFinish(usbdevfs_urb* urb) {
        if ((urb->endpoint & 0x80) == 0) return false;
        const std::span buffer(static_cast<std::uint8_t*>(urb->buffer), static_cast<std::size_t>(urb->buffer_length));
        std::vector<std::uint8_t>& rest = rest_[urb->endpoint];
        // What an earlier short read held back goes out before the device is asked again, or the
        // bytes would arrive out of order.
        if (!rest.empty()) {
            const std::size_t count = std::min(rest.size(), buffer.size());
            std::copy_n(rest.begin(), count, buffer.begin());
            rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(count));
            urb->actual_length = static_cast<int>(count);
            return true;
        }
        const int brought = functions_.bulkIn(urb->endpoint, buffer);
        // The transfer stays untouched, and a later reap asks the device again.
        if (brought == EmulatedUsbFunctions::kPending) return false;
        if (brought == EmulatedUsbFunctions::kGone) {
            // The same status that Unplug gives, but gone_ stays false, so other requests are
            // still answered.
            urb->status = -ESHUTDOWN;
        } else if (brought < 0) {
            Halt(urb);
        } else {
            urb->actual_length = Shortened(urb->endpoint, buffer.first(static_cast<std::size_t>(brought)));
        }
        return true;
    }

    // How much of what the device brought this transfer delivers; the rest
    // waits for the next transfer.
    int Shortened(int endpoint, std::span<const std::uint8_t> brought) {
        const auto reads = shortReads_.find(endpoint);
        // Transfers that bring nothing use up no count, and a count of 0 means the shortening is
        // over. A negative count is never reduced, so it lasts without end.
        if (brought.empty() || reads == shortReads_.end() || reads->second.transfers == 0)
            return static_cast<int>(brought.size());
        EmulatedShortReads& left = reads->second;
        // Example: with skipped 1, transfers 1 and bytes 100, a first read of 512 passes whole,
        // the second delivers 100, and the remaining 412 wait for the third.
        if (left.skipped > 0) {
            --left.skipped;
            return static_cast<int>(brought.size());
        }
        // Counted even when the data is already short enough to pass whole.
        if (left.transfers > 0) --left.transfers;
        if (brought.size() <= left.bytes) return static_cast<int>(brought.size());
        rest_[endpoint].assign(brought.begin() + static_cast<std::ptrdiff_t>(left.bytes), brought.end());
        return static_cast<int>(left.bytes);
    }

    // A failed transfer stalls its endpoint, as a device signals an error.
    void Halt(usbdevfs_urb* urb) {
        urb->status = -EPIPE;
        halted_.insert(urb->endpoint);
    }

    // Plays the default endpoint. The buffer starts with the 8 setup bytes: type, request, then
    // value, index and length, each low byte first.
    void Control(usbdevfs_urb* urb) {
        const auto* setup = static_cast<std::uint8_t*>(urb->buffer);
        const unsigned value = setup[2] | (setup[3] << 8);
        const std::size_t length = setup[6] | (setup[7] << 8);
        const EmulatedControlRequest request{setup[0], setup[1], static_cast<std::uint16_t>(value),
                                             static_cast<std::uint16_t>(setup[4] | (setup[5] << 8))};
        // Standard requests such as string reads are noted too, so a test that looks for vendor
        // requests has to pick them out.
        controlRequests_.push_back(request);
        if (functions_.control) functions_.control(request);
        // The top bit marks a transfer to the host; without it there is nothing to return.
        if ((setup[0] & 0x80) == 0) return;
        // A request that is not answered below gets as many zero bytes as the host asked for.
        std::vector<std::uint8_t> reply(length, 0);
        if (setup[1] == kGetDescriptor && (value >> 8) == kStringDescriptor) {
            const unsigned index = value & 0xFF;
            if (index == 0) {
                // String 0 is the list of languages, here US English alone; hosts read it before
                // they ask for a text.
                reply = {4, kStringDescriptor, 0x09, 0x04};
            } else {
                // These indexes match the ones in the device descriptor; an index above 2 gets the
                // serial number.
                const std::string& text = index == 1   ? description_.manufacturer
                                          : index == 2 ? description_.productName
                                                       : description_.serialNumber;
                reply = StringDescriptor(text);
            }
            // A host may ask for less than the whole string, and its buffer has room for no more.
            if (reply.size() > length) reply.resize(length);
        }
        // The data follows the setup bytes in the same buffer, and the reported length counts the
        // data alone.
        std::copy(reply.begin(), reply.end(), static_cast<std::uint8_t*>(urb->buffer) + kSetupBytes);
        urb->actual_length = static_cast<int>(reply.size());
    }

    void Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        // The host names the transfer by the address of its own URB, so the search compares client
        // addresses and not the copies held here.
        const auto address = reinterpret_cast<gulong>(*reinterpret_cast<void**>(arg->data));
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if ((*it)->client_addr != address) continue;
            // A cancelled transfer is not finished yet: the host still has to reap it and sees the
            // cancellation in this status.
            Urb(*it)->status = -ENOENT;
            discarded_.push_back(*it);
            pending_.erase(it);
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
        // Only a waiting transfer can be discarded. One that has already ended stays queued with
        // its result for the next reap.
        umockdev_ioctl_client_complete(client, -1, EINVAL);
    }

    // Returns one ended transfer to the host. Waiting reads make progress only here, because
    // nothing reports to the bus when a device has new data.
    void Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        for (auto it = pending_.begin(); !gone_ && it != pending_.end();) {
            if (TryFinish(Urb(*it))) {
                done_.push_back(*it);
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
        // Cancelled transfers are handed back ahead of finished ones; within each queue the oldest
        // goes first.
        std::deque<UMockdevIoctlData*>& from = !discarded_.empty() ? discarded_ : done_;
        if (from.empty()) {
            // Both reap requests end here without blocking. EAGAIN tells the host to try again,
            // and ENODEV after an unplug that nothing more will come.
            umockdev_ioctl_client_complete(client, -1, gone_ ? ENODEV : EAGAIN);
            return;
        }
        UMockdevIoctlData* urb = from.front();
        from.pop_front();
        UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), nullptr);
        // The host gets its own URB's address back, which is how it knows the transfer. The
        // queue's reference is dropped only after the slot has been set.
        umockdev_ioctl_data_set_ptr(slot, 0, urb);
        umockdev_ioctl_data_unref(urb);
        umockdev_ioctl_data_unref(slot);
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    UMockdevTestbed* bed_;
    EmulatedUsbDescription description_;
    EmulatedUsbFunctions functions_;
    std::string node_;
    std::string syspath_;
    UMockdevIoctlBase* handler_;
    mutable std::mutex mutex_;
    // Set by Unplug and not taken back: a device that returns has to be plugged as a new one.
    bool gone_ = false;
    std::set<unsigned> claimed_;
    std::set<int> halted_;
    std::set<int> heldWrites_;
    std::map<int, EmulatedShortReads> shortReads_;
    // Bytes by endpoint that a shortened read held back; they were already taken from the device.
    std::map<int, std::vector<std::uint8_t>> rest_;
    std::vector<int> clearedHalts_;
    std::vector<EmulatedControlRequest> controlRequests_;
    std::deque<UMockdevIoctlData*> done_;
    std::deque<UMockdevIoctlData*> pending_;
    std::deque<UMockdevIoctlData*> discarded_;
};

EmulatedUsbBus::EmulatedUsbBus() : testbed_(std::make_unique<Testbed>()) {}

// Destroys the devices while the testbed still exists, whatever the order of the members, because
// their destructors detach from it.
EmulatedUsbBus::~EmulatedUsbBus() { devices_.clear(); }

// The hold spans the construction, which is when the testbed announces the device. The index
// returned stays valid for the life of the bus, since Unplug removes nothing from the list.
int EmulatedUsbBus::Plug(const EmulatedUsbDescription& description, EmulatedUsbFunctions functions) {
    const UdevListenerHold hold;
    devices_.push_back(std::make_unique<Device>(testbed_->bed, description, std::move(functions)));
    return static_cast<int>(devices_.size()) - 1;
}

void EmulatedUsbBus::Unplug(int device) {
    const UdevListenerHold hold;
    // An index that Plug did not return makes at() throw std::out_of_range; this goes for the
    // other methods as well.
    devices_.at(static_cast<std::size_t>(device))->Unplug();
}

void EmulatedUsbBus::Stall(int device, int endpoint) { devices_.at(static_cast<std::size_t>(device))->Stall(endpoint); }

void EmulatedUsbBus::ShortenReads(int device, int endpoint, EmulatedShortReads reads) {
    devices_.at(static_cast<std::size_t>(device))->ShortenReads(endpoint, reads);
}

void EmulatedUsbBus::HoldWrites(int device, int endpoint) {
    devices_.at(static_cast<std::size_t>(device))->HoldWrites(endpoint);
}

std::vector<int> EmulatedUsbBus::ClearedHalts(int device) const {
    return devices_.at(static_cast<std::size_t>(device))->ClearedHalts();
}

// Takes the permissions from the node's file below the testbed's root directory, so that a later
// open fails for a user without root's rights. Connections already open are not affected.
void EmulatedUsbBus::DenyAccess(int device) {
    gchar* root = umockdev_testbed_get_root_dir(testbed_->bed);
    char node[32];
    const auto& description = devices_.at(static_cast<std::size_t>(device))->Description();
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", description.bus, description.address);
    const std::string path = std::string(root) + node;
    g_free(root);
    if (::chmod(path.c_str(), 0) != 0) throw std::runtime_error("cannot take the permissions from " + path);
}

std::vector<EmulatedControlRequest> EmulatedUsbBus::ControlRequests(int device) const {
    return devices_.at(static_cast<std::size_t>(device))->ControlRequests();
}

}  // namespace vexlo::test
