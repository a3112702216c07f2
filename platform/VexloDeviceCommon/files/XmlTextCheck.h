#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string>
#include <string_view>

namespace vexlo::platform {

// Raises std::runtime_error unless every value in tree can be written as the
// text of an XML 1.0 element: no control character but tab, line feed and
// carriage return (a NUL written raw would end the document), no UTF-16
// surrogate and neither U+FFFE nor U+FFFF. Bytes that are not UTF-8 are left
// alone. The message starts with context and names the value's keys from the
// document root, as in Config.Controllers.Controller.Connection.
void CheckXmlText(const boost::property_tree::ptree& tree, const std::string& context);

// Whether text is a value that CheckXmlText lets pass.
bool XmlCanHold(std::string_view text);

}  // namespace vexlo::platform
