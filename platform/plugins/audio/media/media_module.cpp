#include "platform/plugins/audio/media/media_module.h"

#include <QLibrary>
#include <filesystem>

namespace ostrel::platform::plugins {

const MediaModule* mediaModule() {
  static const MediaModule* module = [] () -> const MediaModule* {
    // Beside the program, found without an application object: a process
    // that loads it before making one keeps Qt Multimedia's statics past it.
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    auto* library = new QLibrary(QString::fromStdString((program.parent_path() / "data" / "media.so").string()));
    // Qt Multimedia keeps threads and back-end plug-ins: never unloaded.
    library->setLoadHints(QLibrary::PreventUnloadHint);
    auto entry = reinterpret_cast<MediaModuleEntry>(library->resolve(kMediaModuleEntry));
    if (entry == nullptr) {
      qWarning("media: nothing plays: %s", qPrintable(library->errorString()));
      delete library;
      return nullptr;
    }
    return entry();
  }();
  return module;
}

}  // namespace ostrel::platform::plugins
