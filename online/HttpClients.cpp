#include "HttpClients.h"

#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

int statusOf(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

qint64 declaredLength(const QNetworkReply *reply)
{
    const QVariant v = reply->header(QNetworkRequest::ContentLengthHeader);
    return v.isValid() ? v.toLongLong() : 0;
}

QString statusText(const QNetworkReply *reply)
{
    return QStringLiteral("%1 %2")
        .arg(statusOf(reply))
        .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
}

bool isFollowedRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

PackageHttp::PackageHttp(QNetworkAccessManager *network, QObject *parent) : QObject(parent), m_network(network) {}

HttpOutcome PackageHttp::get(const QUrl &firstUrl, const QString &targetPath,
                             const std::function<QString(const QString &)> &accept)
{
    HttpOutcome outcome;
    const QString partPath = targetPath + QStringLiteral(".part");
    QUrl url = firstUrl;
    for (int redirects = 0;; ++redirects) {
        QFile part(partPath);
        if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            outcome.error = QStringLiteral("can't write %1: %2").arg(partPath, part.errorString());
            return outcome;
        }
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(HttpStallTimeoutMs);
        QNetworkReply *reply = m_network->get(request);
        m_received = 0;
        m_declared = 0;
        bool writeFailed = false;
        connect(reply, &QNetworkReply::metaDataChanged, this, [&] {
            m_declared = declaredLength(reply);
            m_received = 0;
        });
        connect(reply, &QNetworkReply::readyRead, this, [&] {
            while (reply->bytesAvailable() > 0) {
                const QByteArray block = reply->read(BlockSize);
                if (part.write(block) != block.size())
                    writeFailed = true;
                m_received += block.size();
                emit packetReceived();
            }
        });
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec(); // window events go on meanwhile
        part.close();
        outcome.status = statusOf(reply);
        const QNetworkReply::NetworkError netError = reply->error();
        const QString netErrorText = reply->errorString();
        const QUrl location = url.resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
        const QString status = statusText(reply);
        reply->deleteLater();

        if (outcome.status == 0) {
            QFile::remove(partPath);
            outcome.error = netErrorText;
            return outcome;
        }
        if (outcome.status >= 300 && outcome.status < 400) {
            QFile::remove(partPath);
            if (isFollowedRedirect(outcome.status) && location.isValid() && redirects < MaxRedirects) {
                url = location;
                continue;
            }
            outcome.error = redirects >= MaxRedirects ? QStringLiteral("too many redirects")
                                                      : QStringLiteral("the server answered %1").arg(status);
            emit failed();
            return outcome;
        }
        QString problem;
        if (outcome.status < 200 || outcome.status >= 300)
            problem = QStringLiteral("the server answered %1").arg(status);
        else if (netError != QNetworkReply::NoError)
            problem = netErrorText;
        else if (m_declared > 0 && m_received != m_declared)
            problem = QStringLiteral("the transfer was cut off after %1 of %2 bytes").arg(m_received).arg(m_declared);
        else if (writeFailed)
            problem = QStringLiteral("can't write %1").arg(partPath);
        else if (accept)
            problem = accept(partPath);
        if (problem.isEmpty()) {
            QFile::remove(targetPath);
            if (!QFile::rename(partPath, targetPath))
                problem = QStringLiteral("can't replace %1").arg(targetPath);
        }
        if (!problem.isEmpty()) {
            QFile::remove(partPath);
            outcome.error = problem;
            emit failed();
            return outcome;
        }
        outcome.ok = true;
        emit succeeded();
        return outcome;
    }
}

PageHttp::PageHttp(QNetworkAccessManager *network, QObject *parent) : QObject(parent), m_network(network) {}

HttpOutcome PageHttp::get(const QUrl &url, QBuffer *stream)
{
    HttpOutcome outcome;
    QNetworkRequest request(url);
    request.setRawHeader("Accept", Accept);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(UserAgent));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(HttpStallTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    qint64 received = 0, declared = 0;
    bool begun = false;
    auto begin = [&] {
        if (!begun) {
            begun = true;
            declared = declaredLength(reply);
            emit workBegin(declared);
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, begin);
    connect(reply, &QNetworkReply::readyRead, this, [&] {
        begin();
        const QByteArray block = reply->readAll();
        stream->write(block);
        received += block.size();
        emit work(received);
    });
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    begin();

    outcome.status = statusOf(reply);
    if (outcome.status == 0)
        outcome.error = reply->errorString();
    else if (outcome.status < 200 || outcome.status >= 300)
        outcome.error = QStringLiteral("the server answered %1").arg(statusText(reply));
    else if (reply->error() != QNetworkReply::NoError)
        outcome.error = reply->errorString();
    else if (declared > 0 && received != declared)
        outcome.error = QStringLiteral("the transfer was cut off after %1 of %2 bytes").arg(received).arg(declared);
    outcome.ok = outcome.error.isEmpty();
    m_ok = outcome.ok;
    reply->deleteLater();
    emit workEnd();
    m_ok = false;
    return outcome;
}
