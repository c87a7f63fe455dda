#pragma once
// Changing the settings of the nginx that tests/http/with_nginx.sh started, for one test.
#include "ViewerFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <csignal>
#include <memory>

namespace fixture {

// The worker processes of the nginx whose master is `master`.
inline QSet<qint64> nginxWorkers(qint64 master)
{
    QSet<qint64> workers;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, so read after its last ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1].toLongLong() == master)
            workers.insert(pid);
    }
    return workers;
}

// Has nginx read its settings again (the files in YB_HTTP_CONF included) and waits until every
// request is answered under them: a new worker answers `probe` with `header: value`, and the old
// workers, which go on taking new connections for a while after the reload, are gone.
inline bool reloadNginx(const QUrl &probe, const QByteArray &header, const QByteArray &value)
{
    const qint64 nginx = readFile(qEnvironmentVariable("YB_HTTP_PID")).trimmed().toLongLong();
    if (nginx <= 0)
        return false;
    const QSet<qint64> old = nginxWorkers(nginx);
    if (::kill(pid_t(nginx), SIGHUP) != 0)
        return false;
    bool answered = false;
    for (int tries = 0; tries < 200 && !answered; ++tries) {
        QNetworkAccessManager network; // a new connection each time
        std::unique_ptr<QNetworkReply> reply(network.head(QNetworkRequest(probe)));
        QSignalSpy done(reply.get(), &QNetworkReply::finished);
        answered = done.wait(5000) && reply->rawHeader(header) == value;
        if (!answered)
            QTest::qWait(50);
    }
    QElapsedTimer waited;
    waited.start();
    while (answered && nginxWorkers(nginx).intersects(old)) {
        if (waited.elapsed() > 30000) // the test's nginx ends old workers within seconds
            return false;
        QTest::qWait(20);
    }
    return answered;
}

} // namespace fixture
