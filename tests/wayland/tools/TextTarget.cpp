// A native Wayland text field for the tests: a plain text editor whose text is written to a file
// (atomically) on every change. Prints "ready on PLATFORM" (wayland, xcb) when it first gets the
// focus. sway knows it by its app_id, "wl-target".
#include <QApplication>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <cstdio>

namespace {

class Target : public QPlainTextEdit {
public:
    explicit Target(QString file) : file_(std::move(file)) {
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            QSaveFile out(file_);
            if (out.open(QIODevice::WriteOnly)) {
                out.write(toPlainText().toUtf8());
                out.commit();
            }
        });
    }

protected:
    void focusInEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusInEvent(event);
        if (!announced_) std::printf("ready on %s\n", qPrintable(QGuiApplication::platformName()));
        std::fflush(stdout);
        announced_ = true;
    }

private:
    QString file_;
    bool announced_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QGuiApplication::setDesktopFileName("wl-target");
    if (argc < 2) return 2;
    Target target(QString::fromLocal8Bit(argv[1]));
    target.resize(600, 300);
    target.show();
    return QApplication::exec();
}
