/*
 * Plays the usbmuxd side of a unix socket, taking one request per connection. The listener passes
 * each connection to serve(), which reads the request, copies the state it needs under m_mutex,
 * and answers with the lock released. A successful Connect turns the connection into a two-way
 * byte stream, which relay() carries until either side ends. Open streams are listed by device id,
 * which is how unplug() reaches and ends them from the test's thread.
 */
#include "Support/FakeUsbmuxd.h"

#include <QXmlStreamReader>
#include <QtEndian>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Inserts dictBody as it stands, so the caller must already have escaped any text in it, as text()
// does.
QByteArray plist(const QByteArray &dictBody)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
        + dictBody + "</dict>\n</plist>\n";
}

QByteArray message(const QByteArray &body)
{
    QByteArray out(16, '\0');
    // The length counts the 16 header bytes as well, so a 100-byte body is announced as 116.
    // serve() reads incoming lengths by the same rule.
    qToLittleEndian<quint32>(quint32(16 + body.size()), out.data());
    qToLittleEndian<quint32>(1, out.data() + 4);
    qToLittleEndian<quint32>(8, out.data() + 8);
    qToLittleEndian<quint32>(1, out.data() + 12);
    return out + body;
}

QByteArray text(const QString &s)
{
    return s.toHtmlEscaped().toUtf8();
}

QByteArray result(qint64 number)
{
    return message(plist("\t<key>MessageType</key>\n\t<string>Result</string>\n"
                         "\t<key>Number</key>\n\t<integer>"
                         + QByteArray::number(number) + "</integer>\n"));
}

// The flat members of a request's dictionary, values as their text.
QMap<QString, QString> fieldsOf(const QByteArray &body)
{
    QMap<QString, QString> fields;
    // Pairs each key element with the element after it. Malformed XML ends the loop and leaves the
    // fields read so far, and a repeated key keeps its last value.
    QXmlStreamReader xml(body);
    QString key;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"key") {
            key = xml.readElementText();
        } else if (!key.isEmpty()) {
            // Skipping child elements keeps the keys of a nested dictionary from being taken for
            // fields of the request.
            fields.insert(key, xml.readElementText(QXmlStreamReader::SkipChildElements));
            // With the key used up, an element that has no key before it is passed over, as the
            // outer plist and dict elements are.
            key.clear();
        }
    }
    return fields;
}

} // namespace

FakeUsbmuxd::FakeUsbmuxd()
{
    m_path = m_dir.filePath(QStringLiteral("usbmuxd"));
    m_listener = std::make_unique<SocketListener>(m_path, [this](int fd) { serve(fd); });
}

FakeUsbmuxd::~FakeUsbmuxd()
{
    // Stops the listener while the lock, the devices and the stream list that serve() works with
    // still exist.
    m_listener->stop();
}

void FakeUsbmuxd::plug(const Device &device)
{
    const std::lock_guard lock(m_mutex);
    for (Device &d : m_devices) {
        if (d.id == device.id) {
            // Running relays are unaffected because serve() works on its own copy of the device.
            // New ports apply from the next Connect.
            d = device;
            return;
        }
    }
    m_devices.append(device);
}

void FakeUsbmuxd::unplug(qint64 id)
{
    const std::lock_guard lock(m_mutex);
    m_devices.removeIf([id](const Device &d) { return d.id == id; });
    // Shuts the socket down but doesn't close it: relay() still uses the descriptor, wakes from
    // its poll and removes its own entry. openStreams() can therefore still count the stream for a
    // moment after this returns.
    for (int fd : m_streams.values(id))
        ::shutdown(fd, SHUT_RDWR);
}

// An empty array still counts as a reply and ends the connection with nothing written, while
// nullopt brings back normal answers. Silence takes precedence when both are set.
void FakeUsbmuxd::setRawReply(std::optional<QByteArray> bytes)
{
    const std::lock_guard lock(m_mutex);
    m_rawReply = std::move(bytes);
}

// Read once per request, so switching it off doesn't release connections already being held.
void FakeUsbmuxd::setSilent(bool silent)
{
    const std::lock_guard lock(m_mutex);
    m_silent = silent;
}

QList<FakeUsbmuxd::Request> FakeUsbmuxd::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

int FakeUsbmuxd::openStreams() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_streams.size());
}

QByteArray FakeUsbmuxd::deviceListReply() const
{
    QByteArray entries;
    for (const Device &d : m_devices) {
        const QByteArray id = QByteArray::number(d.id);
        entries += "\t\t<dict>\n"
                   "\t\t\t<key>DeviceID</key>\n\t\t\t<integer>" + id + "</integer>\n"
                   "\t\t\t<key>MessageType</key>\n\t\t\t<string>Attached</string>\n"
                   "\t\t\t<key>Properties</key>\n\t\t\t<dict>\n"
                   "\t\t\t\t<key>ConnectionType</key>\n\t\t\t\t<string>" + text(d.connectionType) + "</string>\n"
                   "\t\t\t\t<key>DeviceID</key>\n\t\t\t\t<integer>" + id + "</integer>\n"
                   "\t\t\t\t<key>SerialNumber</key>\n\t\t\t\t<string>" + text(d.serial) + "</string>\n"
                   "\t\t\t</dict>\n"
                   "\t\t</dict>\n";
    }
    return message(plist("\t<key>DeviceList</key>\n\t<array>\n" + entries + "\t</array>\n"));
}

void FakeUsbmuxd::serve(int fd)
{
    const auto header = TestSockets::readExact(fd, 16);
    if (!header)
        return;
    Request request;
    request.length = qFromLittleEndian<quint32>(header->constData());
    request.version = qFromLittleEndian<quint32>(header->constData() + 4);
    request.message = qFromLittleEndian<quint32>(header->constData() + 8);
    request.tag = qFromLittleEndian<quint32>(header->constData() + 12);
    // A length under 16 would wrap around in the unsigned subtraction below, where 10 - 16 gives
    // 4294967290. The upper limit of 1 MiB bounds what is read for one request. Requests outside
    // the range are dropped without being recorded.
    if (request.length < 16 || request.length > (1u << 20))
        return;
    const auto body = TestSockets::readExact(fd, request.length - 16);
    if (!body)
        return;
    request.body = *body;
    request.fields = fieldsOf(*body);

    std::optional<QByteArray> raw;
    bool silent = false;
    std::optional<Device> device;
    QByteArray list;
    {
        // Everything needed is copied in one locked step, because the writes and the relay that
        // follow can block for as long as the client likes, and relay() takes the same lock.
        const std::lock_guard lock(m_mutex);
        m_requests.append(request);
        raw = m_rawReply;
        silent = m_silent;
        list = deviceListReply();
        // A missing or unreadable DeviceID becomes 0.
        const qint64 id = request.fields.value(QStringLiteral("DeviceID")).toLongLong();
        for (const Device &d : std::as_const(m_devices)) {
            if (d.id == id)
                device = d;
        }
    }
    if (silent) {
        char sink[256];
        pollfd p{fd, POLLIN, 0};
        // Reads and discards whatever else arrives, so the connection stays open, unanswered,
        // until the client ends it.
        while (::poll(&p, 1, -1) > 0 && ::recv(fd, sink, sizeof sink, 0) > 0) {
        }
        return;
    }
    if (raw) {
        TestSockets::writeAll(fd, *raw);
        return;
    }
    const QString type = request.fields.value(QStringLiteral("MessageType"));
    if (type == u"ListDevices") {
        TestSockets::writeAll(fd, list);
        return;
    }
    if (type != u"Connect") {
        TestSockets::writeAll(fd, result(1));
        return;
    }
    if (!device) {
        TestSockets::writeAll(fd, result(badDevice));
        return;
    }
    // The port goes out in network byte order read as a number; swap it back.
    const quint16 sent = quint16(request.fields.value(QStringLiteral("PortNumber")).toUInt());
    // Phone port 8080 is 0x1F90 and arrives as 0x901F, or 36895. Swapping the two bytes gives 8080
    // again, and the cast drops the bits shifted above 16.
    const quint16 phonePort = quint16((sent >> 8) | (sent << 8));
    const quint16 local = device->ports.value(phonePort);
    // A port that the device doesn't list looks up as 0 and is refused without a connection
    // attempt, just like a listed port where nothing listens.
    const int phoneFd = local ? TestSockets::connectLoopback(local) : -1;
    if (phoneFd < 0) {
        TestSockets::writeAll(fd, result(connectionRefused));
        return;
    }
    // Sent after the phone side is connected and before relaying starts, so the client reads the
    // result ahead of any byte from the phone.
    TestSockets::writeAll(fd, result(connected));
    relay(device->id, fd, phoneFd);
    ::close(phoneFd);
}

void FakeUsbmuxd::relay(qint64 device, int deskFd, int phoneFd)
{
    {
        const std::lock_guard lock(m_mutex);
        m_streams.insert(device, deskFd);
    }
    m_listener->track(phoneFd);
    char buffer[65536];
    pollfd fds[2] = {{deskFd, POLLIN, 0}, {phoneFd, POLLIN, 0}};
    bool open = true;
    while (open && ::poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2 && open; ++i) {
            if (!fds[i].revents)
                continue;
            // Any event leads here, a hang-up or an error included. recv then returns 0 or -1,
            // which ends the loop.
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            // The array borrows the buffer without copying it, which holds because the write is
            // over before the next recv fills the buffer again.
            open = n > 0 && TestSockets::writeAll(fds[1 - i].fd, QByteArray::fromRawData(buffer, n));
        }
    }
    // Whichever side ended, the other sees its end too.
    ::shutdown(deskFd, SHUT_RDWR);
    ::shutdown(phoneFd, SHUT_RDWR);
    // Done before serve() closes the descriptor, so the listener isn't left tracking a number that
    // the system may hand out again.
    m_listener->untrack(phoneFd);
    const std::lock_guard lock(m_mutex);
    // Removes this one pair, leaving other streams to the same device listed.
    m_streams.remove(device, deskFd);
}
