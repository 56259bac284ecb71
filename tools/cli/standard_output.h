#pragma once

#include <QByteArray>
#include <QString>

// A line on standard error, after the program's name.
void reportLine(const QString& text);

// Standard output, flushed after every write so whoever reads the pipe sees each line as it comes.
class StandardOutput {
  public:
    // False after a failed write; the reason is then in error.
    bool write(const QByteArray& bytes);

    QString error;
    // Whoever read the pipe has gone (| head): it took what it wanted, which is no failure.
    bool closedByReader = false;
};

void reportOutputError(const StandardOutput& out);

// The status a failed write to standard output ends the command with: quietly 0 when the reader
// of the pipe has gone, else 1 after saying why.
[[nodiscard]] int outputFailure(const StandardOutput& out);
