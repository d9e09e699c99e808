// The error of a malformed resource script or header: what is wrong and on which line.
#pragma once

#include <stdexcept>
#include <string>

class ResourceScriptError : public std::runtime_error {
  public:
    ResourceScriptError(int line, const std::string& message);
    int m_nLine;
    std::string m_message;    // what is wrong, without the line
    bool m_inHeader = false;  // the line is one of the header's, not the script's
};
