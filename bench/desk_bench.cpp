// Times one drop onto quilldesk's real main window, as bench/desk.py runs it:
// from the drop to the summary box, and the longest the window's event loop
// went without a turn meanwhile (a 10 ms heartbeat timer that the loop must
// serve), and the CPU time all its threads took meanwhile, and the window's
// thread alone (what showing the run costs). Prints one JSON line. The settings come
// from $XDG_CONFIG_HOME as the program reads them; boxes are answered at once, no viewer starts.
// Usage: desk_bench PASSWORD PATH...
#include <sys/resource.h>
#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>

#include "win/common/Desktop.h"
#include "win/drop/DropRun.h"
#include "win/main/AesDlg.h"

namespace {

// CPU seconds so far of the whole process (all its threads), or of the
// calling thread alone.
double CpuSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Answers every box; notes when the summary came.
class TimingDesktop : public Desktop {
  public:
    explicit TimingDesktop(const QElapsedTimer& clock) : m_clock(clock) {}

    QMessageBox::StandardButton ShowMessage(QWidget*, QMessageBox::Icon, const QString& caption,
                                            const QString& text,
                                            QMessageBox::StandardButtons) override {
        if (caption == QStringLiteral("REPORT SUMMARY")) {
            summaryAt = m_clock.nsecsElapsed();
            cpuAtSummary = CpuSeconds();
            windowCpuAtSummary = CpuSeconds(RUSAGE_THREAD);
            summary = text;
        } else {
            others << caption + ": " + text;
        }
        return QMessageBox::Ok;
    }
    bool OpenUrl(const QUrl&) override { return true; }

    qint64 summaryAt = -1;
    double cpuAtSummary = 0;
    double windowCpuAtSummary = 0;
    QString summary;
    QStringList others;

  private:
    const QElapsedTimer& m_clock;
};

QString Json(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Quillvane Solutions"));
    app.setApplicationName(QStringLiteral("Quillvane Lite"));
    if (argc < 3) {
        std::fprintf(stderr, "usage: desk_bench PASSWORD PATH...\n");
        return 2;
    }
    QElapsedTimer clock;
    TimingDesktop desktop(clock);
    const Desktop::Override answered(desktop);

    CAesDlg dialog;
    dialog.show();
    for (const char* name : {"passwordEdit", "retypeEdit"}) {
        dialog.findChild<QLineEdit*>(QString::fromLatin1(name))
            ->setText(QString::fromLocal8Bit(argv[1]));
    }
    QList<QUrl> urls;
    for (int i = 2; i < argc; ++i) {
        urls << QUrl::fromLocalFile(QFile::decodeName(argv[i]));
    }
    QMimeData data;
    data.setUrls(urls);

    double cpuAtDrop = 0;
    double windowCpuAtDrop = 0;  // the window's own thread
    // The heartbeat: every turn of the loop that serves it is seen.
    qint64 lastBeat = 0;
    qint64 longestGap = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastBeat);
        lastBeat = now;
    });
    QObject::connect(&dialog.Drop(), &DropRun::Finished, &app, [&] {
        heartbeat.stop();
        app.quit();
    });

    QTimer::singleShot(200, [&] {  // once the window is up
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&dialog, &enter);
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        cpuAtDrop = CpuSeconds();
        windowCpuAtDrop = CpuSeconds(RUSAGE_THREAD);
        clock.start();
        lastBeat = 0;
        heartbeat.start();
        QApplication::sendEvent(&dialog, &drop);
        if (!dialog.Drop().IsRunning()) {
            app.quit();
        }
    });
    app.exec();

    if (desktop.summaryAt < 0) {
        std::fprintf(stderr, "no summary: %s\n",
                     qPrintable(desktop.others.join(QLatin1Char('\n'))));
        return 1;
    }
    std::printf(
        "{\"seconds\": %.4f, \"cpu\": %.4f, \"window_cpu\": %.4f, \"max_gap_ms\": %.1f, "
        "\"summary\": %s, \"boxes\": %s}\n",
        static_cast<double>(desktop.summaryAt) / 1e9, desktop.cpuAtSummary - cpuAtDrop,
        desktop.windowCpuAtSummary - windowCpuAtDrop, static_cast<double>(longestGap) / 1e6,
        qPrintable(Json(desktop.summary)),
        qPrintable(Json(desktop.others.join(QLatin1Char('\n')))));
    return 0;
}
