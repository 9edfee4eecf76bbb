#include "manager/runtime/serve_command.h"

#include "manager/collectors/collector_catalog.h"
#include "manager/collectors/collector_service.h"
#include "manager/collectors/ingestion_pass.h"
#include "manager/config/settings.h"
#include "manager/http/api_server.h"
#include "manager/http/tls_setup_error.h"
#include "manager/hub/forwarder.h"
#include "manager/runtime/command_store.h"
#include "manager/runtime/ingest_progress_log.h"
#include "manager/runtime/instance_lock.h"
#include "manager/runtime/service_notifier.h"
#include "manager/runtime/signal_watcher.h"
#include "manager/security/admin_token.h"
#include "manager/store/cost_repricer.h"
#include "manager/store/database.h"
#include "manager/util/logger.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace manager::runtime {

using util::Logger;

int ServeCommand::run(const config::Settings& settings) {
  std::mutex mutex;
  std::condition_variable wake;
  bool stopRequested = false;
  bool serverEnded = false;
  // First, before any other thread exists, so every thread inherits the mask.
  SignalWatcher watcher([&](int signal) {
    Logger::info(signal == SIGINT ? "SIGINT received, stopping" : "SIGTERM received, stopping");
    const std::lock_guard lock(mutex);
    stopRequested = true;
    wake.notify_all();
  });

  if (const auto refusal = settings.servingRefusal()) {
    std::cerr << "quillmark-lite: " << *refusal << '\n';
    return 2;
  }
  std::unique_ptr<store::Database> db;
  std::optional<security::AdminToken> token;
  std::optional<InstanceLock> lock;
  if (!CommandStore::prepareFolders(settings)) {
    return 2;
  }
  try {
    lock.emplace(settings.dataDir);
    token = security::AdminToken::loadOrCreate(settings.dataDir);
  } catch (const std::exception& error) {
    std::cerr << "quillmark-lite: " << error.what() << '\n';
    return 2;
  }
  db = CommandStore::open(settings);
  if (!db) {
    return 2;
  }
  Logger::info("database " + store::Database::displayed(settings.storeLocation()) +
               (db->engine() == sql::Engine::Sqlite ? " (WAL)" : " (PostgreSQL)"));
  Logger::info("admin token in " + security::AdminToken::filePath(settings.dataDir));

  IngestProgressLog progressLog; // outlives the collectors, which report to it
  collectors::CollectorService collectorService(
      *db, {collectors::CollectorCatalog::resolve(settings.watchPaths,
                                                  config::Settings::processEnvironment()),
            std::chrono::milliseconds(settings.collectorIntervalMs)});
  // A first ingestion of a large history takes a while: say how far it got.
  collectorService.setProgressListener([&progressLog](const collectors::IngestProgress& progress) {
    if (const auto line = progressLog.line(progress, IngestProgressLog::Clock::now())) {
      Logger::info(*line);
    }
  });
  std::optional<http::ApiServer> serverSlot;
  try {
    serverSlot.emplace(*db, *token, settings, &collectorService);
  } catch (const http::TlsSetupError& error) {
    std::cerr << "quillmark-lite: " << error.what() << '\n';
    return 2;
  }
  http::ApiServer& server = *serverSlot;
  if (server.bind(settings.host, settings.port) < 0) {
    std::cerr << "quillmark-lite: cannot listen on " << settings.host << ':' << settings.port
              << " (address in use or not available)\n";
    return 1;
  }
  Logger::info(std::string("listening on ") + (settings.servesTls() ? "https://" : "http://") +
               settings.host + ":" + std::to_string(settings.port));
  if (!settings.servesTls() && !config::Settings::isLoopback(settings.host)) {
    Logger::info("warning: " + settings.host +
                 " is reachable from other machines; the API and its token travel there as plain "
                 "HTTP (QUILLMARK_ALLOW_PLAIN_HTTP)");
  }
  collectorService.start();
  Logger::info("collectors polling every " + std::to_string(settings.collectorIntervalMs) + " ms");
  store::CostRepricer repricer(*db);
  repricer.start();
  // An agent of a hub pushes what it collects there; its store is the spool.
  std::unique_ptr<hub::Forwarder> forwarder;
  if (!settings.hubUrl.empty()) {
    forwarder = std::make_unique<hub::Forwarder>(
        *db, hub::Forwarder::Options{.hubUrl = settings.hubUrl,
                                     .token = settings.hubToken,
                                     .caFile = settings.hubCaFile,
                                     .agentId = collectorService.status().agentId.value_or(""),
                                     .pollInterval =
                                         std::chrono::milliseconds(settings.collectorIntervalMs)});
    forwarder->start();
    Logger::info("forwarding to the hub " + settings.hubUrl);
  }
  // Bound and listening: a request from now on waits at most for the loop
  // below to start, so a service manager may start what depends on us.
  ServiceNotifier::notify("READY=1");
  std::thread serving([&] {
    server.run();
    const std::lock_guard lock(mutex);
    serverEnded = true;
    wake.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    wake.wait(lock, [&] { return stopRequested || serverEnded; });
  }
  ServiceNotifier::notify("STOPPING=1");
  // stop() only takes effect once the server loop runs; a signal can come
  // earlier than that, so keep asking until the loop has ended.
  for (;;) {
    {
      const std::lock_guard lock(mutex);
      if (serverEnded) {
        break;
      }
    }
    if (server.isRunning()) {
      server.stop();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  serving.join(); // the worker pool has answered the requests in flight
  if (forwarder) {
    forwarder->stop(); // after its request in flight; the cursor is in the store
  }
  collectorService.stop(); // ends after the file it is reading
  repricer.stop();         // leaves the rest for the next start
  db.reset();              // checkpoints the WAL and closes the database
  Logger::info("stopped");
  return stopRequested ? 0 : 1;
}

} // namespace manager::runtime
