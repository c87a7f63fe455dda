#pragma once

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// An HTTP server for the answers a well-behaved server won't give: bodies cut off, no length,
// chunks, slow trickles, error pages, redirect chains, and hostile ones: bodies that never end (in
// chunks too, as fast as loopback goes), a byte every few hundred milliseconds, a length no disk can
// hold. Runs in the test's own event loop.
class FaultServer : public QTcpServer
{
public:
    enum Kind {
        Whole,
        NoLength,
        Chunked,
        CutOff,
        Slow,
        Status,
        Redirect,
        Endless,
        Trickle,
        HugeLength,
        Silent,
        EndlessChunked
    };
    struct Answer
    {
        Kind kind = Whole;
        QByteArray body;
        int status = 200;
        QByteArray location; // Redirect
    };

    FaultServer() { listen(QHostAddress::LocalHost); }
    ~FaultServer() override { *m_stop = true; }
    void serve(const QByteArray &path, Answer answer) { m_answers.insert(path, std::move(answer)); }
    QByteArray base() const { return "http://127.0.0.1:" + QByteArray::number(serverPort()); }
    QList<QByteArray> requests; // request lines and headers, as received

protected:
    void incomingConnection(qintptr handle) override
    {
        auto *s = new QTcpSocket(this);
        s->setSocketDescriptor(handle);
        connect(s, &QTcpSocket::readyRead, this, [this, s] {
            m_pending[s] += s->readAll();
            if (!m_pending[s].contains("\r\n\r\n"))
                return;
            const QByteArray request = m_pending.take(s);
            requests << request;
            const QByteArray path = request.split(' ').value(1);
            respond(s, m_answers.value(path, Answer{Status, "<html>not here</html>", 404, {}}));
        });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }

private:
    static QByteArray head(int status, const QByteArray &extra)
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " Fault\r\nConnection: close\r\n" + extra + "\r\n";
    }

    void respond(QTcpSocket *s, const Answer &a)
    {
        const QByteArray length = "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
        switch (a.kind) {
        case Whole: s->write(head(200, length) + a.body); break;
        case Status: s->write(head(a.status, length + "Content-Type: text/html\r\n") + a.body); break;
        case Redirect: s->write(head(a.status, "Location: " + a.location + "\r\nContent-Length: 0\r\n")); break;
        case NoLength: s->write(head(200, {}) + a.body); break;
        case CutOff: s->write(head(200, length) + a.body.left(a.body.size() / 2)); break;
        case Chunked: {
            QByteArray out = head(200, "Transfer-Encoding: chunked\r\n");
            for (int at = 0; at < a.body.size(); at += 1000) {
                const QByteArray part = a.body.mid(at, 1000);
                out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
            }
            s->write(out + "0\r\n\r\n");
            break;
        }
        case Endless: {
            // No length, and 64 KiB more whenever the last went out, until the client hangs up.
            s->write(head(200, {}));
            auto feed = [s] {
                if (s->bytesToWrite() < 65536)
                    s->write(QByteArray(65536, 'x'));
            };
            connect(s, &QTcpSocket::bytesWritten, s, feed);
            feed();
            return;
        }
        case EndlessChunked: {
            // From a thread of its own, blocking on the socket: as fast as loopback goes, however
            // busy this process's event loop is. It ends when the client hangs up.
            s->write(head(200, "Transfer-Encoding: chunked\r\n"));
            s->flush();
            const int fd = ::dup(int(s->socketDescriptor()));
            m_feeders.emplace_back([fd, stop = m_stop] {
                const QByteArray chunk = QByteArray::number(1 << 20, 16) + "\r\n" + QByteArray(1 << 20, 'x') + "\r\n";
                while (!*stop) {
                    pollfd p{fd, POLLOUT, 0};
                    if (::poll(&p, 1, 100) < 0 || (p.revents & (POLLERR | POLLHUP)))
                        break;
                    if ((p.revents & POLLOUT) && ::send(fd, chunk.constData(), chunk.size(), MSG_NOSIGNAL) < 0 &&
                        errno != EAGAIN)
                        break;
                }
                ::close(fd);
            });
            return;
        }
        case Silent: s->write(head(200, length)); return; // and then nothing, with the line kept open
        case HugeLength:
        case Trickle: {
            s->write(head(200, a.kind == HugeLength ? "Content-Length: 10000000000000\r\n" : length));
            auto *timer = new QTimer(s);
            auto sent = std::make_shared<int>(0);
            connect(timer, &QTimer::timeout, s, [s, sent, body = a.body] {
                if (*sent < body.size())
                    s->write(body.mid((*sent)++, 1));
            });
            timer->start(200);
            return;
        }
        case Slow: {
            s->write(head(200, length));
            auto *timer = new QTimer(s);
            auto sent = std::make_shared<int>(0);
            connect(timer, &QTimer::timeout, s, [s, timer, sent, body = a.body] {
                s->write(body.mid(*sent, 4096));
                *sent += 4096;
                if (*sent >= body.size()) {
                    timer->stop();
                    s->disconnectFromHost();
                }
            });
            timer->start(5);
            return;
        }
        }
        s->disconnectFromHost();
    }

    QHash<QByteArray, Answer> m_answers;
    std::shared_ptr<std::atomic_bool> m_stop = std::make_shared<std::atomic_bool>(false);
    std::vector<std::jthread> m_feeders; // declared last: joined first, while the rest still stands
    QHash<QTcpSocket *, QByteArray> m_pending;
};
