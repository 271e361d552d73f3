// Downloading the setup program and its signature, source after source.
#include <QFile>

#include "ui/foundation/debug_log.h"
#include "ui/shell/windows_update_files.h"
#include "ui/shell/windows_update_http.h"
#include "ui/shell/windows_updater.h"

namespace ostrel::ui {

namespace {

// Appends ".sig" to the path only, keeping scheme, host and query: /dl/windows/S.exe?x=1 becomes
// /dl/windows/S.exe.sig?x=1. The path is read fully encoded and set in StrictMode, so existing
// percent escapes stay as they are.
QUrl signatureUrl(QUrl url) {
  url.setPath(url.path(QUrl::FullyEncoded) + QStringLiteral(".sig"), QUrl::StrictMode);
  return url;
}

}  // namespace

// Tries each download candidate in order. It streams the program into target + ".part", checks its
// size, fetches the signature from the same source, then moves the program into place and writes
// the signature beside it. The first source that gets through all of this ends the call. Each
// failure is logged, its partial file deleted, and the next source tried. After the last source
// the last error is rethrown, or "no download source" when there were no candidates.
QCoro::Task<void> WindowsUpdater::_download(WindowsUpdate update, QString target) {
  // The copy keeps the flag readable even if the updater goes away during an await. Once it reads
  // false, the coroutine returns without touching anything else.
  const std::shared_ptr<bool> alive = _alive;
  const qint64 size = update.manifest.size;
  const QString partial = target + QStringLiteral(".part");
  std::exception_ptr lastError =
      std::make_exception_ptr(WindowsUpdateException(QStringLiteral("no download source")));
  for (const QUrl& source : downloadCandidates(update)) {
    // Restarts the bar at 0 for each source. It only emits when the bar is not already at
    // downloading 0, so no duplicate value is sent.
    if (progress.value().phase != WindowsUpdatePhase::downloading || progress.value().fraction != 0.0) {
      setProgress(WindowsUpdatePhase::downloading, 0.0);
    }
    std::unique_ptr<QFile> file;
    try {
      qint64 received = 0;
      int lastPercent = 0;
      // Runs once per received piece. It fails as soon as the byte count passes the manifest size,
      // and reports progress only when the whole percent changes. For example, with size 1000 and
      // 4-byte pieces, 4 and 8 bytes stay at 0%, and 12 bytes is the first report (1%).
      const auto writePiece = [&](const QByteArray& piece) {
        if (!file) file = openForWriting(partial);
        received += piece.size();
        if (received > size) throw WindowsUpdateException(QStringLiteral("download larger than manifest size"));
        if (file->write(piece) != piece.size()) throw WindowsUpdateException(QStringLiteral("cannot write ") + partial);
        // The manifest parser refuses size 0, so this division has a non-zero divisor.
        const int percent = static_cast<int>(received * 100 / size);
        if (percent != lastPercent) {
          lastPercent = percent;
          setProgress(WindowsUpdatePhase::downloading, double(received) / double(size));
        }
      };
      file = openForWriting(partial);
      // There is no whole-answer limit here. A slow download fails only through the head timeout
      // or through body silence lasting bodySilenceTimeout.
      const int status = co_await updateGet(*_client, _time, source, allowedHosts,
                                            {.head = requestTimeout, .whole = std::nullopt, .silence = bodySilenceTimeout},
                                            false, writePiece);
      if (!*alive) co_return;
      if (status != 200) {
        throw WindowsUpdateException(QStringLiteral("HTTP ") + QString::number(status) + QStringLiteral(" from ") +
                                     source.host());
      }
      if (!file->flush()) throw WindowsUpdateException(QStringLiteral("cannot write ") + partial);
      // Closes the partial file before it is renamed or removed.
      file.reset();
      // A body that is too short is caught only here, once the transfer has ended. A body that is
      // too long has already failed in writePiece.
      if (received != size) {
        throw WindowsUpdateException(QStringLiteral("short download (") + QString::number(received) +
                                     QStringLiteral(" of ") + QString::number(size) + QLatin1Char(')'));
      }

      // The service checks the detached signature beside the program: fetch it
      // from the same source before the program takes the target's place.
      QByteArray signature;
      const int signatureStatus = co_await updateGet(
          *_client, _time, signatureUrl(source), allowedHosts,
          {.head = requestTimeout, .whole = std::nullopt, .silence = bodySilenceTimeout}, false,
          [&](const QByteArray& piece) {
            // Checked before appending, so the buffer never grows past kMaxSignatureSize.
            if (signature.size() + piece.size() > kMaxSignatureSize) {
              throw WindowsUpdateException(QStringLiteral("signature larger than ") + QString::number(kMaxSignatureSize));
            }
            signature += piece;
          });
      if (!*alive) co_return;
      if (signatureStatus != 200) {
        throw WindowsUpdateException(QStringLiteral("HTTP ") + QString::number(signatureStatus) +
                                     QStringLiteral(" from ") + source.host());
      }
      if (signature.isEmpty()) throw WindowsUpdateException(QStringLiteral("empty signature"));

      // QFile::rename does not overwrite an existing file, so any earlier target is removed first.
      removeTarget(target);
      if (!QFile::rename(partial, target)) throw WindowsUpdateException(QStringLiteral("cannot rename ") + partial);
      // If the signature cannot be written, the renamed program is removed as well, so no program
      // is left without its signature.
      try {
        writeWholeFile(signaturePath(target), signature);
      } catch (...) {
        removeTarget(target);
        throw;
      }
      co_return;
    } catch (...) {
      // Once the flag is false, nothing is logged or cleaned up.
      if (!*alive) co_return;
      lastError = std::current_exception();
      debugLog(QStringLiteral("windows_updater"), QStringLiteral("download from ") + source.toString() +
                                                      QStringLiteral(" failed: ") + errorText(lastError));
      // The file is closed before the partial file is removed.
      file.reset();
      QFile::remove(partial);
    }
  }
  std::rethrow_exception(lastError);
}

}  // namespace ostrel::ui
