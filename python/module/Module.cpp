// The compiled half of the vexlo package: the plug-ins loaded and called as
// a host calls them. The package's Python half gives it its shape.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "python/module/CameraBinding.h"
#include "python/module/CameraCalls.h"
#include "python/module/NewArrays.h"
#include "python/module/PluginPaths.h"
#include "python/module/StepperBinding.h"
#include "tools/hostsupport/ConfigLocation.h"
#include "tools/hostsupport/ExposureRange.h"

namespace py = pybind11;

// Runs when the package first imports the extension. A C++ exception that leaves this body makes
// the import fail, so a script sees either the whole module or none of it.
PYBIND11_MODULE(_vexlo, module) {
    module.doc() = "The Vexlo plug-ins loaded as a host loads them (the vexlo package's compiled half).";
    module.attr("__version__") = VEXLO_VERSION;
    // Done before any class is registered, so no script can ask a facade for an array earlier than
    // this.
    ImportNumpyArrays();

    // The struct is unpacked into a tuple because PluginPaths is not registered as a Python class
    // here. The order, camera then stepper, is what callers unpack by.
    module.def(
        "plugin_paths",
        [] {
            // Located afresh on each call; nothing is kept here between calls.
            const PluginPaths paths = LocatePlugins();
            return py::make_tuple(paths.camera, paths.stepper);
        },
        "(camera plug-in, stepper plug-in): the files this module loads.");
    module.def("plugins_loaded", &PluginsLoaded, "Whether a plug-in has been loaded into this process.");
    // The py::arg names are part of the Python interface, here and below: callers may pass them as
    // keywords, so renaming one breaks such calls.
    module.def("config_name", &ConfigName, py::arg("given"), py::arg("default_name"),
               "The name a plug-in is asked to find: the default name, the default name in a folder, or the file.");
    module.def("searched_places", &SearchedPlaces, py::arg("name"), py::arg("search_path"),
               "The places a search for the name looks at, in order.");
    module.def("first_found", &FirstFound, py::arg("places"), "The first place that holds a file, absolute; or ''.");
    // The answer is a text and not a flag: an empty string is false in Python, so a caller can
    // test it directly and use it as the message otherwise.
    module.def("exposure_refusal", &ExposureRefusal, py::arg("module"), py::arg("ms"),
               "Empty when a camera of the Module takes the exposure time, else the range it takes.");

    // The Python object owns its CameraBinding, and _bind of CameraCalls casts that object back to
    // the C++ pointer, so the class must stay registered under this C++ type. CaptureLine,
    // Statistics and StatisticsTable are left out here, for they are reached through CameraCalls.
    // No call guard releases the interpreter lock, since the binding does so itself; adding one
    // would release it twice. Optional results become None or the value through pybind11/stl.h,
    // and save() without a path passes an empty optional.
    py::class_<CameraBinding>(module, "CameraFacade", "A camera facade of the loaded plug-in.")
        .def(py::init<const std::string&, py::type>(), py::arg("plugin"), py::arg("statistics_type"))
        .def("search_path", &CameraBinding::SearchPath)
        .def("find_config_file", &CameraBinding::FindConfigFile, py::arg("name"))
        .def("start", &CameraBinding::Start)
        .def("layout", &CameraBinding::Layout)
        .def("exposure", &CameraBinding::Exposure, py::arg("channel"))
        .def("set_exposure", &CameraBinding::SetExposure, py::arg("channel"), py::arg("ms"))
        .def("capture_reporting", &CameraBinding::CaptureReporting, py::arg("channel"))
        .def("pixel_count", &CameraBinding::PixelCount, py::arg("channel"))
        .def("frame", &CameraBinding::Frame, py::arg("channel"))
        .def("all_statistics", &CameraBinding::AllStatistics)
        .def("key_points", &CameraBinding::KeyPoints, py::arg("cell"))
        .def("add_region", &CameraBinding::AddRegion, py::arg("cell"), py::arg("channel"), py::arg("start"),
             py::arg("stop"))
        .def("remove_region", &CameraBinding::RemoveRegion, py::arg("cell"))
        .def("save", &CameraBinding::Save, py::arg("path") = py::none())
        .def("close", &CameraBinding::Close);
    // Making the type also interns the keyword names that its capture method looks for, so this
    // comes before any instance can exist.
    module.add_object("CameraCalls", CameraCallsType());

    // Read, Write and Apply are templates over a StepperApi member, so a plain getter, setter or
    // action needs only a line here, and the member named in it decides what the Python name does.
    // Mind the pairs that sound alike: set_target goes to SetTargetPosition, set_position to
    // SetCurrentPosition. Target, position, velocity limit and acceleration can be both read and
    // written; the position bounds, velocity_max, velocity and actual_acceleration can only be
    // read.
    py::class_<StepperBinding>(module, "StepperFacade", "A stepper facade of the loaded plug-in.")
        .def(py::init<const std::string&>(), py::arg("plugin"))
        .def("find_config_file", &StepperBinding::FindConfigFile, py::arg("name"))
        .def("start", &StepperBinding::Start)
        .def("reset", &StepperBinding::Reset)
        .def("motors", &StepperBinding::Motors)
        .def("motor_count", &StepperBinding::MotorCount)
        .def("position", &StepperBinding::Read<&StepperApi::GetCurrentPosition>, py::arg("motor"))
        .def("target", &StepperBinding::Read<&StepperApi::GetTargetPosition>, py::arg("motor"))
        .def("position_min", &StepperBinding::Read<&StepperApi::GetPositionMin>, py::arg("motor"))
        .def("position_max", &StepperBinding::Read<&StepperApi::GetPositionMax>, py::arg("motor"))
        .def("velocity", &StepperBinding::Read<&StepperApi::GetVelocity>, py::arg("motor"))
        .def("velocity_limit", &StepperBinding::Read<&StepperApi::GetVelocityLimit>, py::arg("motor"))
        .def("velocity_max", &StepperBinding::Read<&StepperApi::GetVelocityMax>, py::arg("motor"))
        .def("acceleration", &StepperBinding::Read<&StepperApi::GetAcceleration>, py::arg("motor"))
        .def("actual_acceleration", &StepperBinding::Read<&StepperApi::GetActualAcceleration>, py::arg("motor"))
        .def("moving", &StepperBinding::Moving, py::arg("motor"))
        .def("set_target", &StepperBinding::Write<&StepperApi::SetTargetPosition>, py::arg("motor"), py::arg("value"))
        .def("set_position", &StepperBinding::Write<&StepperApi::SetCurrentPosition>, py::arg("motor"),
             py::arg("value"))
        .def("set_velocity_limit", &StepperBinding::Write<&StepperApi::SetVelocityLimit>, py::arg("motor"),
             py::arg("value"))
        .def("set_acceleration", &StepperBinding::Write<&StepperApi::SetAcceleration>, py::arg("motor"),
             py::arg("value"))
        .def("engage", &StepperBinding::Apply<&StepperApi::Engage>, py::arg("motor"))
        .def("disengage", &StepperBinding::Apply<&StepperApi::Disengage>, py::arg("motor"));
}
