/*
 * Builds the error so that what() reads "line N: message", while the line and the bare message
 * stay available separately for the caller to format.
 */
#include "rc/ResourceScriptError.h"

ResourceScriptError::ResourceScriptError(int line, const std::string& message)
    : std::runtime_error("line " + std::to_string(line) + ": " + message),
      m_nLine(line),
      m_message(message) {}
