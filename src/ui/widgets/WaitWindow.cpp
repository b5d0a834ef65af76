/*
 * Creates the wait window on the first Show, sizes it to its label's text and centres it on the
 * given widget's frame, then deletes it on Hide. Both calls do nothing away from the main thread.
 */
#include "ui/widgets/WaitWindow.h"

#include <QApplication>
#include <QLabel>
#include <QThread>

namespace orb {

namespace {

// Without a QApplication there is no main thread to compare with, so nothing is shown.
bool OnMainThread() { return qApp != nullptr && QThread::currentThread() == qApp->thread(); }

}  // namespace

WaitWindow::WaitWindow(QWidget* centreOn) : FCentreOn(centreOn) {}

WaitWindow::~WaitWindow() { delete FWindow; }

void WaitWindow::Show(std::string_view text) {
  if (!OnMainThread()) return;
  if (FWindow == nullptr) {
    FWindow = new QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    FWindow->setObjectName(QStringLiteral("WaitWindow"));
    FWindow->setAutoFillBackground(true);
    QPalette palette = FWindow->palette();
    palette.setColor(QPalette::Window, QColor(0xA6, 0xCA, 0xF0));
    FWindow->setPalette(palette);
    FLabel = new QLabel(FWindow);
    FLabel->move(kMargin, kMargin);
  }
  FLabel->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  FLabel->adjustSize();
  FWindow->resize(FLabel->width() + 2 * kMargin, FLabel->height() + 2 * kMargin);
  if (FCentreOn != nullptr) {
    const QRect frame = FCentreOn->frameGeometry();
    FWindow->move(frame.center() - QPoint(FWindow->width() / 2, FWindow->height() / 2));
  }
  FWindow->show();
  // repaint paints synchronously, before control returns to a caller that may then block.
  FWindow->repaint();
}

void WaitWindow::Hide() {
  if (!OnMainThread() || FWindow == nullptr) return;
  FWindow->hide();
  // The QPointer turns null when the widget is deleted, and the label goes with it as its child,
  // so its raw pointer is cleared by hand.
  delete FWindow;
  FLabel = nullptr;
}

}  // namespace orb
