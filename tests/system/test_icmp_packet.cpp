// What a received ICMP packet means for our echo request, on each path the kernel delivers it:
// a raw socket's datagram with its IP header, a datagram socket's message without it, and a
// datagram socket's error-queue report. Packets are built byte by byte here, the way a peer or a
// router would send them.
#include <QTest>

#include <arpa/inet.h>

#include <cstring>

#include "system/icmp_packet.h"

using namespace quorvel;

Q_DECLARE_METATYPE(quorvel::icmp_verdict)

namespace {

std::uint32_t address(const char* dotted) { return inet_addr(dotted); }

const std::uint32_t target = address("127.0.3.1");
const std::uint32_t router = address("127.0.3.254");
const std::uint32_t us = address("127.0.0.1");
constexpr std::uint16_t identifier = 0x1234;
constexpr std::uint16_t sequence = 0x5678;
constexpr std::array<std::uint8_t, echo_payload_size> payload{
    0x9e, 0x01, 0x77, 0xc4, 0x5d, 0x20, 0xeb, 0x13, 0x68, 0xa2, 0x0f, 0xd9, 0x3c, 0x81, 0x46, 0xf5};
const echo_request request{target, identifier, sequence, payload};

QByteArray u16(std::uint16_t value) {
  return QByteArray(1, char(value >> 8)) + QByteArray(1, char(value & 0xff));
}

QByteArray address_bytes(std::uint32_t network_order) {
  return QByteArray(reinterpret_cast<const char*>(&network_order), 4);
}

std::span<const std::uint8_t> span_of(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
          static_cast<std::size_t>(bytes.size())};
}

QByteArray with_checksum(QByteArray message) {
  message[2] = message[3] = 0;
  return message.replace(2, 2, u16(internet_checksum(span_of(message))));
}

const QByteArray our_payload(reinterpret_cast<const char*>(payload.data()), int(payload.size()));

// An echo request or reply carrying `data` after its header, by default our request's payload.
QByteArray echo(std::uint8_t type, std::uint16_t id = identifier, std::uint16_t seq = sequence,
                std::uint8_t code = 0, const QByteArray& data = our_payload) {
  return with_checksum(QByteArray(1, char(type)) + QByteArray(1, char(code)) + u16(0) + u16(id) +
                       u16(seq) + data);
}

QByteArray reply_carrying(const QByteArray& data) {
  return echo(icmp_echo_reply, identifier, sequence, 0, data);
}

// An IPv4 datagram; `options` lengthen the header by 4 bytes each (no-operation options).
QByteArray ip(std::uint32_t source, std::uint32_t destination, const QByteArray& payload,
              int options = 0, std::uint8_t protocol = ip_protocol_icmp) {
  const int header_size = 20 + 4 * options;
  QByteArray header = QByteArray(1, char(0x40 | (header_size / 4))) + QByteArray(1, 0) +
                      u16(std::uint16_t(header_size + payload.size())) + QByteArray(4, 0) +
                      QByteArray(1, 64) + QByteArray(1, char(protocol)) + u16(0) +
                      address_bytes(source) + address_bytes(destination) +
                      QByteArray(4 * options, 1);
  return header + payload;
}

// A report from a router about a datagram, quoting it (cut as the router chose): type, code,
// checksum and 4 bytes that the types here leave unused.
QByteArray report(std::uint8_t type, const QByteArray& quoted, std::uint8_t code = 1) {
  return with_checksum(QByteArray(1, char(type)) + QByteArray(1, char(code)) + u16(0) +
                       QByteArray(4, 0) + quoted);
}

const QByteArray our_request_datagram = ip(us, target, echo(icmp_echo));

QByteArray patched(QByteArray bytes, int at, char value) {
  bytes[at] = value;
  return bytes;
}

QByteArray with_bit_flipped(QByteArray bytes, int at) { return patched(bytes, at, bytes[at] ^ 1); }

const char* name(icmp_verdict verdict) {
  switch (verdict) {
    case icmp_verdict::reply:
      return "reply";
    case icmp_verdict::error:
      return "error";
    default:
      return "unrelated";
  }
}

}  // namespace

class test_icmp_packet : public QObject {
  Q_OBJECT

private slots:
  void checksum_data();
  void checksum();
  void request_bytes_data();
  void request_bytes();
  void request_quoted_in_a_report_is_ours();
  void raw_datagram_data();
  void raw_datagram();
  void datagram_socket_message_data();
  void datagram_socket_message();
  void queued_report_data();
  void queued_report();
};

void test_icmp_packet::checksum_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<int>("checksum");
  QTest::newRow("empty") << QByteArray() << 0xffff;
  QTest::newRow("odd length: last byte is the high half") << QByteArray::fromHex("01") << 0xfeff;
  QTest::newRow("carries folded back in") << QByteArray::fromHex("0001f203f4f5f6f7") << 0x220d;
  QTest::newRow("sum of all ones") << QByteArray::fromHex("fffe0001") << 0x0000;
}

void test_icmp_packet::checksum() {
  QFETCH(QByteArray, bytes);
  QFETCH(int, checksum);
  QCOMPARE(int{internet_checksum(span_of(bytes))}, checksum);
}

void test_icmp_packet::request_bytes_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<int>("seq");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QByteArray>("data");
  const QByteArray zeros(int{echo_payload_size}, 0);
  QTest::newRow("identifier then sequence, high byte first")
      << 0x1234 << 0x5678 << QByteArray::fromHex("08008f5312345678") + zeros << zeros;
  QTest::newRow("checksum with carries")
      << 0xffff << 0xffff << QByteArray::fromHex("0800f7ffffffffff") + zeros << zeros;
  const QByteArray counting = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
  QTest::newRow("payload after the header, in the checksum")
      << 0x1234 << 0x5678 << QByteArray::fromHex("0800571312345678") + counting << counting;
}

void test_icmp_packet::request_bytes() {
  QFETCH(int, id);
  QFETCH(int, seq);
  QFETCH(QByteArray, bytes);
  QFETCH(QByteArray, data);
  echo_request sending{target, std::uint16_t(id), std::uint16_t(seq), {}};
  std::copy(data.begin(), data.end(), sending.payload.begin());
  const auto sent = echo_request_bytes(sending);
  QCOMPARE(QByteArray(reinterpret_cast<const char*>(sent.data()), int(sent.size())).toHex(),
           bytes.toHex());
}

// What we send is what a report about it quotes: both paths must know it again.
void test_icmp_packet::request_quoted_in_a_report_is_ours() {
  const auto sent = echo_request_bytes(request);
  const QByteArray quoted(reinterpret_cast<const char*>(sent.data()), int(sent.size()));
  const error_queue_report unreachable{icmp_unreachable, 1, router, target};
  QCOMPARE(name(judge_queued_report(unreachable, span_of(quoted), request)), "error");
  const QByteArray datagram = ip(router, us, report(icmp_unreachable, ip(us, target, quoted)));
  QCOMPARE(name(judge_ip_datagram(span_of(datagram), request)), "error");
}

void test_icmp_packet::raw_datagram_data() {
  QTest::addColumn<QByteArray>("datagram");
  QTest::addColumn<icmp_verdict>("verdict");
  const auto reply = icmp_verdict::reply;
  const auto error = icmp_verdict::error;
  const auto unrelated = icmp_verdict::unrelated;
  const QByteArray good_reply = ip(target, us, echo(icmp_echo_reply));

  QTest::newRow("reply") << good_reply << reply;
  QTest::newRow("reply, IP header with options")
      << ip(target, us, echo(icmp_echo_reply), 2) << reply;
  QTest::newRow("reply, bytes after the total length ignored")
      << good_reply + QByteArray(6, '\xee') << reply;
  QTest::newRow("wrong identifier")
      << ip(target, us, echo(icmp_echo_reply, identifier + 1)) << unrelated;
  QTest::newRow("wrong sequence") << ip(target, us, echo(icmp_echo_reply, identifier, sequence - 1))
                                  << unrelated;
  QTest::newRow("identifier and sequence swapped")
      << ip(target, us, echo(icmp_echo_reply, sequence, identifier)) << unrelated;
  QTest::newRow("from another address") << ip(router, us, echo(icmp_echo_reply)) << unrelated;
  QTest::newRow("a request, not a reply") << ip(target, us, echo(icmp_echo)) << unrelated;
  QTest::newRow("reply with a nonzero code")
      << ip(target, us, echo(icmp_echo_reply, identifier, sequence, 1)) << unrelated;
  QTest::newRow("reply with a wrong checksum") << with_bit_flipped(good_reply, 22) << unrelated;
  QTest::newRow("empty") << QByteArray() << unrelated;
  QTest::newRow("IP header cut short") << good_reply.left(19) << unrelated;
  QTest::newRow("ICMP header cut to 7 bytes")
      << ip(target, us, echo(icmp_echo_reply).left(7)) << unrelated;
  QTest::newRow("datagram shorter than its total length") << good_reply.left(27) << unrelated;
  // Only data the verdict does not look at is lost; still, the datagram is not whole.
  QTest::newRow("reply with data, its last byte missing")
      << ip(target, us, echo(icmp_echo_reply) + QByteArray(2, 0)).chopped(1) << unrelated;
  QTest::newRow("total length shorter than the header")
      << patched(patched(good_reply, 2, 0), 3, 12) << unrelated;
  QTest::newRow("header length below 20 bytes") << patched(good_reply, 0, 0x44) << unrelated;
  QTest::newRow("header length past the datagram") << patched(good_reply, 0, 0x4f) << unrelated;
  QTest::newRow("IP version 6") << patched(good_reply, 0, 0x65) << unrelated;
  QTest::newRow("not ICMP") << ip(target, us, echo(icmp_echo_reply), 0, 17) << unrelated;
  // Identifier and sequence can be guessed, or come round again: the payload must be ours.
  QTest::newRow("another payload")
      << ip(target, us, reply_carrying(with_bit_flipped(our_payload, 7))) << unrelated;
  QTest::newRow("no payload") << ip(target, us, reply_carrying({})) << unrelated;
  QTest::newRow("payload cut by a byte")
      << ip(target, us, reply_carrying(our_payload.chopped(1))) << unrelated;
  QTest::newRow("payload with a byte more")
      << ip(target, us, reply_carrying(our_payload + QByteArray(1, 0))) << unrelated;

  QTest::newRow("unreachable quoting our request")
      << ip(router, us, report(icmp_unreachable, our_request_datagram)) << error;
  QTest::newRow("time exceeded quoting our request")
      << ip(router, us, report(icmp_time_exceeded, our_request_datagram)) << error;
  QTest::newRow("parameter problem quoting our request")
      << ip(router, us, report(icmp_parameter_problem, our_request_datagram)) << error;
  QTest::newRow("unreachable from the target itself")
      << ip(target, us, report(icmp_unreachable, our_request_datagram)) << error;
  QTest::newRow("quote with IP options")
      << ip(router, us, report(icmp_unreachable, ip(us, target, echo(icmp_echo), 3))) << error;
  // Routers quote the header and 8 bytes; the quoted total length is still the original one.
  QTest::newRow("quote cut after 8 bytes of a longer request")
      << ip(router, us,
            report(icmp_unreachable, patched(patched(our_request_datagram, 2, 0x04), 3, 0x04)))
      << error;
  QTest::newRow("quote cut inside the ICMP header")
      << ip(router, us, report(icmp_unreachable, our_request_datagram.left(27))) << unrelated;
  QTest::newRow("quote cut inside the IP header")
      << ip(router, us, report(icmp_unreachable, our_request_datagram.left(19))) << unrelated;
  QTest::newRow("quote with a header length past its end")
      << ip(router, us, report(icmp_unreachable, patched(our_request_datagram, 0, 0x47)))
      << unrelated;
  QTest::newRow("quoting a request to another address")
      << ip(router, us, report(icmp_unreachable, ip(us, router, echo(icmp_echo)))) << unrelated;
  QTest::newRow("quoting another identifier")
      << ip(router, us, report(icmp_unreachable, ip(us, target, echo(icmp_echo, identifier + 1))))
      << unrelated;
  QTest::newRow("quoting another sequence")
      << ip(router, us,
            report(icmp_unreachable, ip(us, target, echo(icmp_echo, identifier, sequence + 1))))
      << unrelated;
  QTest::newRow("quoting a reply")
      << ip(router, us, report(icmp_unreachable, ip(us, target, echo(icmp_echo_reply))))
      << unrelated;
  QTest::newRow("quoting a UDP datagram")
      << ip(router, us, report(icmp_unreachable, ip(us, target, echo(icmp_echo), 0, 17)))
      << unrelated;
  QTest::newRow("unreachable with a wrong checksum")
      << with_bit_flipped(ip(router, us, report(icmp_unreachable, our_request_datagram)), 23)
      << unrelated;
  // Sent while the request travels on: its reply may still come.
  QTest::newRow("redirect quoting our request")
      << ip(router, us, report(icmp_redirect, our_request_datagram)) << unrelated;
  QTest::newRow("source quench quoting our request")
      << ip(router, us, report(icmp_source_quench, our_request_datagram)) << unrelated;
  // Our requests name no source route, so no such route can have failed.
  QTest::newRow("source route failed, quoting our request")
      << ip(router, us, report(icmp_unreachable, our_request_datagram, 5)) << unrelated;
  // Only the target knows which protocols and ports it refuses.
  QTest::newRow("port unreachable from the target")
      << ip(target, us, report(icmp_unreachable, our_request_datagram, 3)) << error;
  QTest::newRow("port unreachable from a router")
      << ip(router, us, report(icmp_unreachable, our_request_datagram, 3)) << unrelated;
  QTest::newRow("protocol unreachable from a router")
      << ip(router, us, report(icmp_unreachable, our_request_datagram, 2)) << unrelated;
  QTest::newRow("time exceeded from any router")
      << ip(address("127.9.9.9"), us, report(icmp_time_exceeded, our_request_datagram, 0)) << error;
  QTest::newRow("report from an address no host has")
      << ip(address("0.0.0.0"), us, report(icmp_unreachable, our_request_datagram)) << unrelated;
  QTest::newRow("report from a multicast address")
      << ip(address("224.0.0.1"), us, report(icmp_time_exceeded, our_request_datagram, 0))
      << unrelated;
}

void test_icmp_packet::raw_datagram() {
  QFETCH(QByteArray, datagram);
  QFETCH(icmp_verdict, verdict);
  QCOMPARE(name(judge_ip_datagram(span_of(datagram), request)), name(verdict));
}

void test_icmp_packet::datagram_socket_message_data() {
  QTest::addColumn<QByteArray>("message");
  QTest::addColumn<quint32>("source");
  QTest::addColumn<icmp_verdict>("verdict");
  const auto unrelated = icmp_verdict::unrelated;
  QTest::newRow("reply") << echo(icmp_echo_reply) << target << icmp_verdict::reply;
  QTest::newRow("wrong identifier") << echo(icmp_echo_reply, identifier + 1) << target << unrelated;
  QTest::newRow("wrong sequence") << echo(icmp_echo_reply, identifier, sequence + 1) << target
                                  << unrelated;
  QTest::newRow("from another address") << echo(icmp_echo_reply) << router << unrelated;
  QTest::newRow("another payload")
      << reply_carrying(with_bit_flipped(our_payload, 0)) << target << unrelated;
  QTest::newRow("payload cut by a byte")
      << reply_carrying(our_payload.chopped(1)) << target << unrelated;
  QTest::newRow("a request, not a reply") << echo(icmp_echo) << target << unrelated;
  QTest::newRow("reply with a nonzero code")
      << echo(icmp_echo_reply, identifier, sequence, 1) << target << unrelated;
  QTest::newRow("cut to 7 bytes") << echo(icmp_echo_reply).left(7) << target << unrelated;
  QTest::newRow("empty") << QByteArray() << target << unrelated;
  // The same reply with its IP header in front: not what this path delivers.
  QTest::newRow("reply behind an IP header")
      << ip(target, us, echo(icmp_echo_reply)) << target << unrelated;
  // Reports reach a datagram socket through its error queue only.
  QTest::newRow("unreachable quoting our request")
      << report(icmp_unreachable, our_request_datagram) << router << unrelated;
}

void test_icmp_packet::datagram_socket_message() {
  QFETCH(QByteArray, message);
  QFETCH(quint32, source);
  QFETCH(icmp_verdict, verdict);
  QCOMPARE(name(judge_icmp_message(span_of(message), source, request)), name(verdict));
}

void test_icmp_packet::queued_report_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("code");
  QTest::addColumn<quint32>("sender");
  QTest::addColumn<quint32>("destination");
  QTest::addColumn<QByteArray>("quoted");
  QTest::addColumn<icmp_verdict>("verdict");
  const auto error = icmp_verdict::error;
  const auto unrelated = icmp_verdict::unrelated;
  const QByteArray ours = echo(icmp_echo);
  const int unreachable = icmp_unreachable;
  QTest::newRow("unreachable") << unreachable << 1 << router << target << ours << error;
  QTest::newRow("time exceeded") << int{icmp_time_exceeded} << 0 << router << target << ours
                                 << error;
  QTest::newRow("parameter problem")
      << int{icmp_parameter_problem} << 0 << router << target << ours << error;
  QTest::newRow("quote longer than the request")
      << unreachable << 1 << router << target << ours + QByteArray(32, 'x') << error;
  QTest::newRow("quote of the header alone")
      << unreachable << 1 << router << target << ours.left(8) << error;
  QTest::newRow("redirect") << int{icmp_redirect} << 1 << router << target << ours << unrelated;
  QTest::newRow("source quench") << int{icmp_source_quench} << 0 << router << target << ours
                                 << unrelated;
  QTest::newRow("source route failed") << unreachable << 5 << router << target << ours << unrelated;
  QTest::newRow("port unreachable from the target")
      << unreachable << 3 << target << target << ours << error;
  QTest::newRow("port unreachable from a router")
      << unreachable << 3 << router << target << ours << unrelated;
  QTest::newRow("from an address no host has")
      << unreachable << 1 << quint32{0} << target << ours << unrelated;
  QTest::newRow("a request to another address")
      << unreachable << 1 << router << router << ours << unrelated;
  QTest::newRow("another identifier")
      << unreachable << 1 << router << target << echo(icmp_echo, identifier + 1) << unrelated;
  QTest::newRow("another sequence") << unreachable << 1 << router << target
                                    << echo(icmp_echo, identifier, sequence + 1) << unrelated;
  QTest::newRow("quoting a reply")
      << unreachable << 1 << router << target << echo(icmp_echo_reply) << unrelated;
  QTest::newRow("quote cut to 7 bytes")
      << unreachable << 1 << router << target << ours.left(7) << unrelated;
  QTest::newRow("nothing quoted") << unreachable << 1 << router << target << QByteArray()
                                  << unrelated;
}

void test_icmp_packet::queued_report() {
  QFETCH(int, type);
  QFETCH(int, code);
  QFETCH(quint32, sender);
  QFETCH(quint32, destination);
  QFETCH(QByteArray, quoted);
  QFETCH(icmp_verdict, verdict);
  const error_queue_report report{std::uint8_t(type), std::uint8_t(code), sender, destination};
  QCOMPARE(name(judge_queued_report(report, span_of(quoted), request)), name(verdict));
}

QTEST_APPLESS_MAIN(test_icmp_packet)

#include "test_icmp_packet.moc"
