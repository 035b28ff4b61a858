/*
 * Sends JSON POSTs to the account API over HTTPS and hands each caller one ApiOutcome. post files
 * a Pending entry under a fresh id, holding the callback, a deadline timer and the
 * AddressedRequest that resolves the host and sends the body. Whichever of finish or fail finds
 * the entry first erases it before calling back, so each callback runs at most once. Timeouts,
 * oversized answers and failed lookups go through cutShort, which drops the request and deadline
 * at once and queues fail on the context's event loop.
 */
#include "agent/accounts/AccountApi.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QSslConfiguration>

#include "protocol/LogText.h"
#include "protocol/WEXConstants.h"
#include "runtime/net/AddressedRequest.h"

namespace dovrel::agent {

// Everything one exchange owns; destroying the entry releases its timer and request together.
struct AccountApi::Pending {
    Done done;
    std::unique_ptr<Timer> deadline;
    AddressedRequest::Ptr request;
};

// An unset scheduler or resolver falls back to the real clock and the system resolver.
AccountApi::AccountApi(Options options)
    : options_(std::move(options)), scheduler_(options_.scheduler ? *options_.scheduler : realScheduler()),
      lookups_(options_.resolver ? options_.resolver : makeSystemResolver()), context_(std::make_unique<QObject>()),
      network_(std::make_unique<QNetworkAccessManager>()) {
    // Extra PEM authorities are read once here; with an empty path the list stays empty and post
    // keeps Qt's default TLS configuration.
    if (!options_.caFile.empty())
        extraAuthorities_ = QSslCertificate::fromPath(QString::fromStdString(options_.caFile), QSsl::Pem);
}

AccountApi::~AccountApi() {
    pending_.clear(); // lookups forgotten and replies let go while the receiver and the network still stand
    // The context goes before the network manager: queued fail calls and downloadProgress
    // connections bound to it die with it and never reach a half-destroyed object.
    context_.reset();
    network_.reset();
}

// Only a strictly parsed https URL with a host is accepted; anything else is nullopt, and the
// caller reports a bad address.
std::optional<QUrl> AccountApi::address(const std::string& host, uint16_t port, const std::string& path) {
    const QUrl url(QString::fromStdString(wex::WEX::apiBase(host, port) + path), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
    return url;
}

// Only visible ASCII from 0x21 to 0x7E passes, so spaces, CR, LF and every byte of a multibyte
// UTF-8 character fail. An empty token passes, as the loop never runs.
bool AccountApi::isHeaderSafe(const std::string& token) {
    for (const unsigned char c : token)
        if (c < 0x21 || c > 0x7E) return false;
    return true;
}

std::string AccountApi::printable(const std::string& text) { return wex::logText(text, wex::maxLogTextBytes, ' '); }

void AccountApi::post(const QUrl& url, const std::string& bearer, const QJsonObject& body, Done done) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!bearer.empty())
        request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(bearer));
    // A redirect would carry the bearer token to wherever the answer points: never follow one.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!extraAuthorities_.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(extraAuthorities_);
        request.setSslConfiguration(tls);
    }

    // Ids start at 1 and only grow, so a late deadline or signal carrying a finished exchange's id
    // finds no entry and does nothing.
    const uint64_t id = ++lastId_;
    auto pending = std::make_unique<Pending>();
    pending->done = std::move(done);
    pending->deadline = scheduler_.after(options_.timeout, [this, id] { cutShort(id, "The request timed out."); });
    // The downloaded total so far is checked on each progress report: with a limit of 65536, a
    // report of 70000 bytes cuts the exchange short.
    const auto limit = static_cast<qint64>(options_.maxAnswerBytes);
    pending->request = AddressedRequest::make(
        lookups_, scheduler_, options_.timeout,
        [this, id, limit, body = QJsonDocument(body).toJson(QJsonDocument::Compact)](const QNetworkRequest& r) {
            QNetworkReply* reply = network_->post(r, body);
            QObject::connect(reply, &QNetworkReply::downloadProgress, context_.get(),
                             [this, id, limit](qint64 received, qint64) {
                                 if (received > limit) cutShort(id, "The relay’s answer was too large.");
                             });
            return reply;
        },
        [this, id, host = url.host().toStdString()](QNetworkReply* reply) {
            // In the words the network's own failures come in.
            if (!reply) return cutShort(id, "Host " + host + " not found");
            finish(id, reply);
        });
    // The reference is taken before ownership moves into the map, and the request starts only
    // after the entry is filed, so a callback that comes at once still finds it.
    AddressedRequest& sending = *pending->request;
    pending_.emplace(id, std::move(pending));
    sending.start(std::move(request));
}

// Ends the exchange without its answer: not from inside a reply's own signal or the deadline's callback.
void AccountApi::cutShort(uint64_t id, std::string why) {
    const auto found = pending_.find(id);
    // A missing entry or an already cleared request means the exchange has ended or been cut
    // short; a second trigger, such as the deadline after an oversized answer, is ignored.
    if (found == pending_.end() || !found->second->request) return;
    found->second->request.reset();
    found->second->deadline.reset();
    QMetaObject::invokeMethod(
        context_.get(), [this, id, why = std::move(why)] { fail(id, why); }, Qt::QueuedConnection);
}

// The entry is erased before done runs, so done may start a new post, and a later fail or finish
// for this id finds nothing.
void AccountApi::fail(uint64_t id, std::string message) {
    const auto found = pending_.find(id);
    if (found == pending_.end()) return;
    const std::unique_ptr<Pending> pending = std::move(found->second);
    pending_.erase(found);
    if (pending->done) pending->done(ApiOutcome::failure(std::move(message)));
}

void AccountApi::finish(uint64_t id, QNetworkReply* reply) {
    // Scheduled for deletion first, so the reply is freed even when its entry is already gone.
    reply->deleteLater();
    const auto found = pending_.find(id);
    if (found == pending_.end()) return;
    std::unique_ptr<Pending> pending = std::move(found->second);
    pending_.erase(found);

    ApiOutcome outcome;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // No HTTP answer at all: the network's own description (refused, unreachable, TLS failure).
        outcome = ApiOutcome::failure(reply->errorString().toStdString());
    } else {
        // A body that is not a JSON object reads as an empty object, so a 200 with a malformed
        // body still succeeds with no fields.
        const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
        const QJsonObject object = doc.isObject() ? doc.object() : QJsonObject();
        const int code = status.toInt();
        if (code == 200) {
            outcome = ApiOutcome::success(object);
        } else if (const QJsonValue error = object.value("error"); error.isString()) {
            outcome = ApiOutcome::failure(printable(error.toString().toStdString()));
        } else {
            // For example, a 404 whose body has no string "error" gives "The relay refused (404)."
            outcome = ApiOutcome::failure("The relay refused (" + std::to_string(code) + ").");
        }
    }
    if (pending->done) pending->done(std::move(outcome));
}

} // namespace dovrel::agent
