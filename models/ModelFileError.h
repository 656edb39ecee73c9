#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace duna
{
// A model file that parses but does not describe a network the slot can hold.
// It derives from the JSON library's exception so that a caller catches every
// loading failure with one handler.
class ModelFileError : public nlohmann::json::exception
{
public:
    explicit ModelFileError (const std::string& message)
        : nlohmann::json::exception (errorId, ("[drive model file] " + message).c_str())
    {
    }

    static constexpr int errorId = 0;
};

} // namespace duna
