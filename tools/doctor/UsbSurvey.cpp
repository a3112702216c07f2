/*
 * Lists the USB devices a plug-in could open and finds out, by opening each one and trying a
 * claim, whether this user could use it now. SurveyUsb sorts a device into a kind from its
 * descriptors, which need no open, then turns the result of the open into the problem text:
 * PermissionProblem explains a refused open, ClaimProblem a device that opens but cannot be
 * claimed. An empty problem means usable. Each handle and claim is given back before the next
 * device is looked at.
 */
#include "tools/doctor/UsbSurvey.h"

#include <dirent.h>
#include <grp.h>
#include <libusb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <tuple>

namespace {

constexpr std::uint16_t kMightexVendor = 0x04B4;
constexpr std::uint16_t kMightexProduct = 0x0328;
constexpr std::uint16_t kFtdiVendor = 0x0403;
constexpr std::uint8_t kHidClass = 3;
constexpr const char* kRulesFile = "60-vexlo.rules";

// The channels of FTDI's own product numbers.
std::string FtdiChannels(std::uint16_t product) {
    switch (product) {
        case 0x6001:
        case 0x6014:
        case 0x6015:
            return "A";
        case 0x6010:
            return "AB";
        case 0x6011:
            return "ABCD";
        // With an empty answer SurveyUsb does not take the device for an FTDI chip: it is still
        // listed when it has an HID interface, and left out when it has none.
        default:
            return "";
    }
}

std::vector<int> HidInterfaces(libusb_device* device) {
    std::vector<int> found;
    libusb_config_descriptor* config = nullptr;
    // A device that is not configured has no active configuration, so its first one is read
    // instead. Only after one of the two calls succeeds is there a descriptor to read and free.
    if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS &&
        libusb_get_config_descriptor(device, 0, &config) != LIBUSB_SUCCESS)
        return found;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        if (interface.num_altsetting > 0 && interface.altsetting[0].bInterfaceClass == kHidClass)
            found.push_back(interface.altsetting[0].bInterfaceNumber);
    }
    libusb_free_config_descriptor(config);
    return found;
}

std::string Text(libusb_device_handle* handle, std::uint8_t index) {
    // Index 0 is how a USB descriptor says that the device has no such string.
    if (index == 0) return "";
    unsigned char text[256] = {};
    const int length = libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
    return length > 0 ? std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(length)) : "";
}

// Bus 1, address 7 gives /dev/bus/usb/001/007. PermissionProblem cuts off the first 13 characters
// to leave 001/007, and Holders compares the whole text with link targets, so prefix and zero
// padding must stay as the system names its nodes.
std::string NodePath(int bus, int address) {
    char path[32];
    std::snprintf(path, sizeof path, "/dev/bus/usb/%03d/%03d", bus, address);
    return path;
}

bool RulesInstalled() {
    for (const char* folder : {"/etc/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d", "/run/udev/rules.d"})
        if (std::filesystem::exists(std::filesystem::path(folder) / kRulesFile)) return true;
    return false;
}

// The effective group is checked by itself because the list from getgroups need not contain it.
// The first getgroups call only asks for the size of that list.
bool InGroup(gid_t group) {
    if (getegid() == group) return true;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, getgroups(0, nullptr))));
    const int count = getgroups(static_cast<int>(groups.size()), groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(0, count), group) != groups.begin() + std::max(0, count);
}

// Why this user may not open the node, from what it shows.
std::string PermissionProblem(const std::string& node) {
    std::string reason = "permission denied on " + node.substr(13);
    struct stat status {};
    if (::stat(node.c_str(), &status) == 0) {
        const group* owner = getgrgid(status.st_gid);  // NOLINT(concurrency-mt-unsafe): the doctor has one thread
        const std::string groupName = owner != nullptr ? owner->gr_name : std::to_string(status.st_gid);
        char mode[8];
        // The mask drops the file type bits, so a character device with permissions 0664 shows as
        // 0664.
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        reason += std::string(" (mode ") + mode + ", group " + groupName + ")";
        // The order picks the advice: missing rules come before missing membership, and a node
        // that cannot be examined gets the general advice at the end.
        if (!RulesInstalled())
            return reason + ": the udev rules " + kRulesFile +
                   " are not installed: install them, then log in again "
                   "as a member of plugdev";
        if (groupName == "plugdev" && !InGroup(status.st_gid))
            return reason +
                   ": you are not in the group plugdev (usermod -aG plugdev $USER), or have not logged in "
                   "again since";
    }
    return reason + ": install the udev rules and log in again as a member of plugdev";
}

// The processes that hold the node open, when this user may see them.
std::string Holders(const std::string& node) {
    std::string holders;
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename();
        // The doctor has the node open itself while this runs, so without leaving out its own pid
        // it would be named as a holder.
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(getpid())) continue;
        std::error_code inner;
        // When this user may not read the process's fd folder, inner is set and the loop makes no
        // turn, so that process goes unnamed.
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", inner)) {
            std::error_code link;
            if (std::filesystem::read_symlink(fd.path(), link) != node) continue;
            std::FILE* comm = std::fopen((process.path() / "comm").c_str(), "r");
            char name[64] = {};
            if (comm != nullptr) {
                if (std::fgets(name, sizeof name, comm) == nullptr) name[0] = '\0';
                std::fclose(comm);
            }
            std::string text(name);
            if (!text.empty() && text.back() == '\n') text.pop_back();
            holders += (holders.empty() ? "" : ", ") + std::string("pid ") + pid + " " + text;
            // One match is enough: a process with several descriptors on the node is named once.
            break;
        }
    }
    return holders;
}

// The interface a plug-in claims: the camera's 0, channel B of an FTDI chip
// (or A on a single-channel one), the first HID interface.
int ClaimedInterface(const SurveyedDevice& device) {
    if (device.kind == SurveyedDevice::Kind::Ftdi) return device.channels.size() > 1 ? 1 : 0;
    if (device.kind == SurveyedDevice::Kind::Hid) return device.interfaces.empty() ? 0 : device.interfaces.front();
    return 0;
}

std::string ClaimProblem(libusb_device_handle* handle, const SurveyedDevice& device, const std::string& node) {
    const int interface = ClaimedInterface(device);
    // A kernel driver (ftdi_sio, usbhid) is set aside by the library at open.
    if (libusb_kernel_driver_active(handle, interface) == 1) return "";
    const int claimed = libusb_claim_interface(handle, interface);
    if (claimed == LIBUSB_SUCCESS) {
        libusb_release_interface(handle, interface);
        return "";
    }
    // Only the busy answer points to another holder; other failures, such as a device unplugged
    // since the open, are given by libusb's name for them.
    if (claimed != LIBUSB_ERROR_BUSY) return std::string("cannot claim interface: ") + libusb_error_name(claimed);
    const std::string holders = Holders(node);
    return "busy: interface " + std::to_string(interface) + " is claimed by " +
           (holders.empty() ? std::string("another program or connection") : holders) +
           ": close it, or name the device in one Controller entry only";
}

}  // namespace

std::string DeviceName(const SurveyedDevice& device) {
    char name[32];
    std::snprintf(name, sizeof name, "%04x:%04x %03d/%03d", device.vendor, device.product, device.bus, device.address);
    return name;
}

std::vector<SurveyedDevice> SurveyUsb() {
    std::vector<SurveyedDevice> found;
    libusb_context* context = nullptr;
    if (libusb_init(&context) != LIBUSB_SUCCESS) return found;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != LIBUSB_SUCCESS) continue;
        SurveyedDevice device{};
        device.vendor = descriptor.idVendor;
        device.product = descriptor.idProduct;
        device.bus = libusb_get_bus_number(list[i]);
        device.address = libusb_get_device_address(list[i]);
        std::uint8_t ports[8];
        // USB allows at most seven ports on a path, so eight bytes are enough. An error gives a
        // negative depth, and ports stays empty.
        const int depth = libusb_get_port_numbers(list[i], ports, sizeof ports);
        for (int p = 0; p < depth; ++p) device.ports.push_back(ports[p]);
        device.interfaces = HidInterfaces(list[i]);
        // The order decides the kind: a Mightex camera or FTDI chip that also has an HID interface
        // keeps its own kind. A device of no kind is skipped before it is opened.
        if (device.vendor == kMightexVendor && device.product == kMightexProduct) {
            device.kind = SurveyedDevice::Kind::Mightex;
        } else if (device.vendor == kFtdiVendor && !FtdiChannels(device.product).empty()) {
            device.kind = SurveyedDevice::Kind::Ftdi;
            device.channels = FtdiChannels(device.product);
        } else if (!device.interfaces.empty()) {
            device.kind = SurveyedDevice::Kind::Hid;
        } else {
            continue;
        }
        const std::string node = NodePath(device.bus, device.address);
        libusb_device_handle* handle = nullptr;
        const int opened = libusb_open(list[i], &handle);
        if (opened == LIBUSB_ERROR_ACCESS) {
            device.problem = PermissionProblem(node);
        } else if (opened != LIBUSB_SUCCESS) {
            device.problem = std::string("cannot open: ") + libusb_error_name(opened) + ": plug the device in again";
        } else {
            device.serial = Text(handle, descriptor.iSerialNumber);
            device.productName = Text(handle, descriptor.iProduct);
            // ClaimedInterface reads kind, channels and interfaces, so these must be filled in
            // before this call.
            device.problem = ClaimProblem(handle, device, node);
            libusb_close(handle);
        }
        found.push_back(device);
    }
    // A negative count is an error code and leaves no list to free. The 1 also drops the list's
    // reference to each device, which has to happen before libusb_exit.
    if (count >= 0) libusb_free_device_list(list, 1);
    libusb_exit(context);
    std::sort(found.begin(), found.end(), [](const SurveyedDevice& a, const SurveyedDevice& b) {
        return std::tie(a.bus, a.address) < std::tie(b.bus, b.address);
    });
    return found;
}
