// The yardstick: a bare Qt Widgets window of the home screen's size with one
// label, started the way the desktop program starts.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Bare"));
  window.setStyleSheet(QStringLiteral("background:#F4F9FC;"));
  auto* layout = new QVBoxLayout(&window);
  auto* label = new QLabel(QStringLiteral("Not protected"));
  label->setStyleSheet(QStringLiteral("color:#C0392B;font-size:26px;font-weight:800;"));
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  window.resize(420, 720);
  window.show();
  return app.exec();
}
