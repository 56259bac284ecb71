#pragma once
// The line MeterLink talks through. SerialComm is the real one (a serial port through Qt);
// tests put a fake in its place. Failures are values: an operation that cannot be done says why.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

enum class PortError {
    NoSuchDevice,      // nothing mapped to the port, or the device is not there (any more)
    NoPermission,      // the device exists but we may not open it
    InUse,             // another program holds it
    NotASerialDevice,  // a regular file, a folder, /dev/null ...
    BadSettings,       // line settings the port cannot take
    NotOpen,           // a write on a closed port
    WriteFailed,       // the device took fewer bytes than it was given
    Unavailable,       // any other failure to open
};

// The words a user reads for a device that cannot be used ("in use by another program").
[[nodiscard]] QString portErrorText(PortError error);

class Transport {
  public:
    virtual ~Transport() = default;

    // Closes whatever is open, selects the port and opens it with the given line settings
    // ("19200,n,8,1"); bytes that waited from before are discarded. On failure the port is closed.
    [[nodiscard]] virtual std::optional<PortError> open(int port, const QString& lineSettings) = 0;
    virtual void close() = 0;
    [[nodiscard]] virtual bool isOpen() const = 0;
    // The port last selected (by open, whether it opened or not); 0 before the first.
    [[nodiscard]] virtual int port() const = 0;
    // What a sender does before each request: bytes that wait (what is left of an earlier reply)
    // are discarded, so the reply to this request stands on its own. A device that has gone fails
    // and leaves the port closed. The line settings stay as open() set them.
    [[nodiscard]] virtual std::optional<PortError> discardStaleInput() = 0;
    [[nodiscard]] virtual std::optional<PortError> write(const QByteArray& bytes) = 0;
    // The host device behind a port number (empty when none is mapped there).
    [[nodiscard]] virtual QString deviceFor(int port) const = 0;

    // Received bytes are handed here, on the owner's thread, once at least `threshold` wait.
    void setReceiver(int threshold, std::function<void(const QByteArray&)> receiver) {
        threshold_ = threshold;
        receiver_ = std::move(receiver);
    }

  protected:
    [[nodiscard]] int threshold() const { return threshold_; }
    void deliver(const QByteArray& bytes) {
        if (receiver_) receiver_(bytes);
    }

  private:
    int threshold_ = 1;
    std::function<void(const QByteArray&)> receiver_;
};
