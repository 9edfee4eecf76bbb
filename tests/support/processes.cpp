/*
 * Small process and file helpers for tests: a port the system picks, a check that a process
 * exists, and a reader for line-by-line JSON.
 */
#include "support/processes.h"

#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>

#include <csignal>

namespace test_support {

int freePort() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  return server.serverPort();
}

bool processAlive(qint64 pid) {
  // Signal 0 sends nothing and only checks that the process exists; ids of zero or below would
  // address process groups.
  return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

std::vector<QJsonObject> readJsonLines(const QString& path) {
  std::vector<QJsonObject> lines;
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : file.readAll().split('\n')) {
      if (!line.isEmpty()) {
        lines.push_back(QJsonDocument::fromJson(line).object());
      }
    }
  }
  return lines;
}

} // namespace test_support
