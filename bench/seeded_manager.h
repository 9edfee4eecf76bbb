#pragma once

// A real manager for the widget benchmarks: seeded into a temporary data
// folder, listening on a free port with a throw-away HOME (so no collector
// reads this machine's logs), stopped when the object goes.

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace bench {

inline int freePort() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  return server.serverPort();
}

class SeededManager {
public:
  // Seeds `tasks` tasks over 30 days under `dir`, starts the manager on
  // `port` and waits until it has written its admin token and listens.
  // Exits the benchmark when any of that fails.
  SeededManager(const QString& dir, int port, long tasks)
      : dataDir_(dir + QStringLiteral("/data")) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
    env.insert(QStringLiteral("QUILLMARK_DATA_DIR"), dataDir_);
    env.insert(QStringLiteral("QUILLMARK_PORT"), QString::number(port));
    QProcess seed;
    seed.setProcessEnvironment(env);
    seed.start(QStringLiteral(QUILLMARK_MANAGER_BINARY),
               {QStringLiteral("seed"), QStringLiteral("--tasks"), QString::number(tasks),
                QStringLiteral("--days"), QStringLiteral("30")});
    seed.waitForFinished(600'000);
    if (seed.exitCode() != 0) {
      std::fprintf(stderr, "seed failed: %s\n", seed.readAllStandardError().constData());
      std::exit(1);
    }
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(QUILLMARK_MANAGER_BINARY), {QStringLiteral("--headless")});
    if (!process_.waitForStarted()) {
      std::fprintf(stderr, "the manager did not start\n");
      std::exit(1);
    }
    waitUntilListening(port);
  }
  ~SeededManager() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished();
    }
  }
  SeededManager(const SeededManager&) = delete;
  SeededManager& operator=(const SeededManager&) = delete;

  [[nodiscard]] const QString& token() const { return token_; }
  [[nodiscard]] const QString& dataDir() const { return dataDir_; }

private:
  void waitUntilListening(int port) {
    const QString tokenPath = dataDir_ + QStringLiteral("/admin-token");
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(tokenPath) && waited.elapsed() < 30'000) {
      QThread::msleep(50);
    }
    QFile tokenFile(tokenPath);
    if (!tokenFile.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "no admin token at %s\n", qPrintable(tokenPath));
      std::exit(1);
    }
    token_ = QString::fromUtf8(tokenFile.readAll()).trimmed();
    // The token is written before the manager listens: wait for its port.
    bool listening = false;
    while (!listening && waited.elapsed() < 30'000) {
      QTcpSocket probe;
      probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
      listening = probe.waitForConnected(200);
      if (!listening) {
        QThread::msleep(50);
      }
    }
    if (!listening) {
      std::fprintf(stderr, "the manager never listened on port %d\n", port);
      std::exit(1);
    }
  }

  QString dataDir_;
  QString token_;
  QProcess process_;
};

} // namespace bench
