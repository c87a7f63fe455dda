#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

class QBuffer;
class QNetworkAccessManager;
class QNetworkReply;

struct HttpOutcome
{
    bool ok = false;
    int status = 0; // the HTTP status of the last answer, 0 when none came
    QString error;  // why it failed, for the user
};

// The package transfer (NMHTTP1): a GET whose body goes to a file block by block, never whole in
// memory, while the window keeps handling its events. The body is written beside the target and
// renamed over it only when it is complete and accepted, so a failed download never replaces a
// good earlier one. Follows up to five 301, 302, 303, 307 and 308 redirects.
class PackageHttp : public QObject
{
    Q_OBJECT
public:
    explicit PackageHttp(QNetworkAccessManager *network, QObject *parent = nullptr);

    // accept() checks the finished file; it returns an empty string or why the file is unusable.
    HttpOutcome get(const QUrl &url, const QString &targetPath,
                    const std::function<QString(const QString &path)> &accept = {});

    qint64 received() const { return m_received; }
    qint64 declaredTotal() const { return m_declared; }

    static constexpr int MaxRedirects = 5;
    static constexpr qint64 BlockSize = 65536;

signals:
    void packetReceived(); // after each block of at most 64 KiB
    void succeeded();      // a 2xx answer arrived whole and was accepted
    void failed();         // any other answer

private:
    QNetworkAccessManager *m_network;
    qint64 m_received = 0;
    qint64 m_declared = 0;
};

// The page transfer (IdHTTP1): a GET into a memory stream that takes no user input until it is
// over. Reports one begin (the declared length, 0 when unknown), progress after each block, and
// one end, also when the transfer fails. No redirects.
class PageHttp : public QObject
{
    Q_OBJECT
public:
    explicit PageHttp(QNetworkAccessManager *network, QObject *parent = nullptr);

    HttpOutcome get(const QUrl &url, QBuffer *stream);
    // Whether the transfer being ended arrived whole with a 2xx status (valid during workEnd).
    bool transferOk() const { return m_ok; }

    static constexpr const char *Accept = "text/html, */*";
    static constexpr const char *UserAgent = "Mozilla/3.0 (compatible; Indy Library)";

signals:
    void workBegin(qint64 workCountMax);
    void work(qint64 workCount);
    void workEnd();

private:
    QNetworkAccessManager *m_network;
    bool m_ok = false;
};

// Transfers stalled this long give up instead of hanging the window.
constexpr int HttpStallTimeoutMs = 20000;
