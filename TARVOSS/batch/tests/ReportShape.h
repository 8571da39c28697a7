// The documented shape of the JSON report: the example in README.md, and a comparison of a
// document's keys and value types with it.
#pragma once

#include "TestFiles.h"

#include <nlohmann/json.hpp>

#include <string>

namespace reportshape {

// The example between the report-example markers of the README; null when it is not there.
inline nlohmann::ordered_json documentedExample(const std::string& readmePath) {
    const std::string readme = testfiles::readFile(readmePath);
    const std::string begin = "<!-- report-example -->\n```json\n";
    const std::size_t start = readme.find(begin);
    const std::size_t end = readme.find("```\n<!-- end of report-example -->");
    if (start == std::string::npos || end == std::string::npos || end < start) {
        return nullptr;
    }
    return nlohmann::ordered_json::parse(
        readme.substr(start + begin.size(), end - start - begin.size()), nullptr, false);
}

// The value's kind, and for objects every key's, for arrays each element's:
//   {"a": 1, "b": [null, "x"]} -> {"a": "number", "b": ["null", "string"]}
inline nlohmann::ordered_json shapeOf(const nlohmann::ordered_json& value) {
    if (value.is_object()) {
        nlohmann::ordered_json shape = nlohmann::ordered_json::object();
        for (const auto& [key, member] : value.items()) {
            shape[key] = shapeOf(member);
        }
        return shape;
    }
    if (value.is_array()) {
        nlohmann::ordered_json shape = nlohmann::ordered_json::array();
        for (const nlohmann::ordered_json& element : value) {
            shape.push_back(shapeOf(element));
        }
        return shape;
    }
    if (value.is_number()) {
        return "number";
    }
    return value.type_name();
}

} // namespace reportshape
