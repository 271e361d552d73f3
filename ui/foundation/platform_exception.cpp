/*
 * Builds each exception's what() text once, in the constructor, so what() can return a stored
 * string.
 */
#include "ui/foundation/platform_exception.h"

namespace ostrel::ui {

PlatformException::PlatformException(QString code, std::optional<QString> message)
    : _code(std::move(code)), _message(std::move(message)) {
  // An absent message prints as null, for example PlatformException(io_failed, null).
  _what = "PlatformException(" + _code.toStdString() + ", " +
          (_message ? _message->toStdString() : std::string("null")) + ")";
}

MissingPluginException::MissingPluginException(QString message) : _message(std::move(message)) {
  _what = "MissingPluginException(" + _message.toStdString() + ")";
}

}  // namespace ostrel::ui
