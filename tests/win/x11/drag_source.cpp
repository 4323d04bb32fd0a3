// A drag source of our own, as a file manager is one: a small window that,
// once pressed, drags the files named on its command line as file URLs
// (text/uri-list, each name's bytes percent-encoded, whether UTF-8 or not),
// offering to copy or to move them. It prints "over" when a
// target first says it would take the drop, and the action the target took
// ("copy", "move", "link" or "ignore") when the drag ends.
// Usage: drag_source FILE...
#include <unistd.h>
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <cstdio>

namespace {

class DragSource : public QLabel {
  public:
    explicit DragSource(QByteArray uriList) : m_uriList(std::move(uriList)) {
        setText(QStringLiteral("Drag me"));
        setAlignment(Qt::AlignCenter);
        setWindowTitle(QStringLiteral("drag source"));
        resize(160, 120);
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            return;
        }
        auto* data = new QMimeData;
        data->setData(QStringLiteral("text/uri-list"), m_uriList);
        // On the heap, as Qt wants it: the target fetches the data after the
        // drop, and Qt keeps the drag until then.
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        QObject::connect(drag, &QDrag::actionChanged, drag,
                         [said = false](Qt::DropAction action) mutable {
                             if (action != Qt::IgnoreAction && !said) {
                                 said = true;
                                 std::printf("over\n");
                                 std::fflush(stdout);
                             }
                         });
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        const char* name = action == Qt::CopyAction   ? "copy"
                           : action == Qt::MoveAction ? "move"
                           : action == Qt::LinkAction ? "link"
                                                      : "ignore";
        std::printf("%s\n", name);
        std::fflush(stdout);
    }

  private:
    QByteArray m_uriList;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) {
        return 1;
    }
    QByteArray uriList;
    for (int i = 1; i < argc; ++i) {
        const QByteArray path =
            argv[i][0] == '/' ? QByteArray(argv[i]) : QByteArray(here) + '/' + argv[i];
        uriList += "file://" + path.toPercentEncoding("/") + "\r\n";
    }
    DragSource source(uriList);
    source.show();
    return app.exec();
}
