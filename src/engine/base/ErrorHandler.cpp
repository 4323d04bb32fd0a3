/*
 * Formats an error as the single line that front ends print.
 */
#include "engine/base/ErrorHandler.h"

std::string ErrorHandler::ErrorLine() const {
    return ">>> ERROR(" + std::to_string(m_code) + "): " + m_message;
}
