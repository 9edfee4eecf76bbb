#include "services/keychain_credential_store.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>
#include <stdexcept>

namespace services {
namespace {

// A job runs once and is deleted by us, after its result was read.
template <typename Job> std::unique_ptr<Job> makeJob(const QString& service, const QString& key) {
  auto job = std::make_unique<Job>(service);
  job->setAutoDelete(false);
  job->setKey(key);
  // Never write a secret in clear when no credential service exists.
  job->setInsecureFallback(false);
  return job;
}

template <typename Job> QCoro::Task<> run(Job& job) {
  // start() only queues the work, so the finished signal cannot be missed.
  job.start();
  co_await qCoro(&job, &QKeychain::Job::finished);
}

// No credential service exists on this machine, as opposed to one that refused or failed.
bool noServiceAtAll(const QKeychain::Job& job) {
  if (job.error() == QKeychain::NoBackendAvailable) {
    return true;
  }
  // Without a session bus, or with no Secret Service on it, the Linux
  // backend reports the D-Bus failure as a generic error. With a display but
  // no bus (a virtual X server, say), D-Bus tries to start one with
  // dbus-launch, which a machine without a desktop session does not have.
  const QString text = job.errorString();
  return job.error() == QKeychain::OtherError &&
         (text.contains(QLatin1String("org.freedesktop.secrets")) ||
          text.contains(QLatin1String("ServiceUnknown")) ||
          text.contains(QLatin1String("DBUS_SESSION_BUS_ADDRESS")) ||
          text.contains(QLatin1String("Cannot autolaunch D-Bus")) ||
          text.contains(QLatin1String("dbus-launch")));
}

[[noreturn]] void fail(const char* action, const QKeychain::Job& job) {
  throw std::runtime_error(std::string("Cannot ") + action +
                           " the credential store: " + job.errorString().toStdString());
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key) {
  if (usesMemory_) {
    co_return memory_.contains(key) ? std::optional<QString>(memory_.value(key)) : std::nullopt;
  }
  const auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
  co_await run(*job);
  if (job->error() == QKeychain::NoError) {
    co_return job->textData();
  }
  if (job->error() == QKeychain::EntryNotFound) {
    co_return std::nullopt;
  }
  if (noServiceAtAll(*job)) {
    usesMemory_ = true;
    co_return std::nullopt;
  }
  fail("read from", *job);
}

QCoro::Task<> KeychainCredentialStore::write(QString key, QString secret) {
  if (!usesMemory_) {
    const auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
    job->setTextData(secret);
    co_await run(*job);
    if (job->error() == QKeychain::NoError) {
      co_return;
    }
    if (!noServiceAtAll(*job)) {
      fail("write to", *job);
    }
    usesMemory_ = true;
  }
  memory_.insert(key, secret);
}

QCoro::Task<> KeychainCredentialStore::remove(QString key) {
  memory_.remove(key);
  if (usesMemory_) {
    co_return;
  }
  const auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
  co_await run(*job);
  if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound) {
    co_return;
  }
  if (noServiceAtAll(*job)) {
    usesMemory_ = true;
    co_return;
  }
  fail("delete from", *job);
}

} // namespace services
