// The QR code of a text, drawn as a square of a given logical size: dark
// modules on white with a quiet zone of at least four modules inside the
// square, each module a whole number of device pixels where the size allows,
// centred. Screen readers see one image with the given label. A text that
// cannot be encoded draws a white square (and a debug-log line).
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace ostrel::ui {

// The modules of `text` encoded as QR (error correction M, 8-bit mode, case
// kept): a square image, one pixel per module, black on white, without a
// quiet zone. Null when the text cannot be encoded.
QImage encodeQrModules(const QString& text);

class QrCodeView : public QWidget {
  Q_OBJECT

 public:
  // `key` is the object name ("desktop-qr:" and the URL, say).
  QrCodeView(const QString& text, int size, const QString& semanticsLabel, const QString& key = {},
             QWidget* parent = nullptr);

  QString text() const { return _text; }
  // Whether the text was encoded (else the square stays white).
  bool isEncoded() const { return !_modules.isNull(); }
  QSize sizeHint() const override { return {_size, _size}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

  // The quiet zone's least width, in modules.
  static constexpr int kQuietZone = 4;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _text;
  int _size;
  QImage _modules;
};

}  // namespace ostrel::ui
