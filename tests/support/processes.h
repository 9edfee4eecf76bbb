#pragma once

#include <QJsonObject>
#include <QString>

#include <vector>

namespace test_support {

// A TCP port on 127.0.0.1 that nothing listens on at the moment of the call.
[[nodiscard]] int freePort();

// Whether a process with this id exists.
[[nodiscard]] bool processAlive(qint64 pid);

// The objects of a file with one JSON object per line (what the fake managers
// record); a missing file gives none.
[[nodiscard]] std::vector<QJsonObject> readJsonLines(const QString& path);

} // namespace test_support
