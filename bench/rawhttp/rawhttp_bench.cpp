// The probe worker's reply parser stays linear in what it reads, however the
// bytes are cut: a head fed one byte at a time, and bodies with a length in
// 4 KiB and in 1-byte pieces (kept body off). Compare the time per byte at the
// largest size with the smallest for each shape (goal: within 1.2x).
//
// And what the connection reports as the time to the first byte against a
// loopback server that answers at once, beside a bare QTcpSocket's write to
// readyRead on the same server (goal: the connection within 1.2x).
#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <optional>

#include "ui/tools/raw_http_connection.h"
#include "ui/tools/reply_parser.h"
#include "ui/tools/testing/loopback_http_server.h"
#include "ui/tools/tools_clock.h"

namespace {

using namespace ostrel::ui::tools;

QByteArray headOfSize(qsizetype size) {
  QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n";
  while (head.size() < size - 2) {
    const qsizetype room = size - 2 - head.size();
    const qsizetype value = std::min<qsizetype>(room - 5, 60);
    if (value < 1) {
      head.append(QByteArray(room, 'x'));
      break;
    }
    head.append("X-A: " + QByteArray(value, 'v') + "\r\n");
  }
  head.append("\r\n");
  return head.left(size);
}

void BM_HeadByteAtATime(benchmark::State& state) {
  const QByteArray head = headOfSize(state.range(0)) + "\r\n";
  for (auto _ : state) {
    ReplyParser parser(0, false);
    for (const char byte : head) parser.add(QByteArrayView(&byte, 1));
    benchmark::DoNotOptimize(parser.done());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * head.size());
}

void BM_BodyWithLength(benchmark::State& state) {
  const qint64 size = state.range(0);
  const qsizetype piece = state.range(1);
  const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n";
  const QByteArray chunk(piece, 'b');
  for (auto _ : state) {
    ReplyParser parser(size, false);
    parser.add(head);
    for (qint64 sent = 0; sent < size; sent += piece) {
      parser.add(QByteArrayView(chunk).first(std::min<qint64>(piece, size - sent)));
    }
    benchmark::DoNotOptimize(parser.done());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

BENCHMARK(BM_HeadByteAtATime)->Arg(1024)->Arg(4096)->Arg(16384)->Arg(32768);
BENCHMARK(BM_BodyWithLength)
    ->ArgsProduct({{100'000, 1'000'000, 10'000'000}, {4096, 1}})
    ->Unit(benchmark::kMillisecond);

// A server on a thread of its own that answers each request at once.
ostrel::ui::tools::testing::LoopbackHttpServer& server() {
  static ostrel::ui::tools::testing::LoopbackHttpServer instance(
      [](ostrel::ui::tools::testing::LoopbackHttpServer::Session& session, const QByteArray&) {
        session.write(ostrel::ui::tools::testing::httpReply("pong"));
      });
  return instance;
}

template <class T>
T await(QCoro::Task<T> task) {
  std::optional<T> value;
  QEventLoop loop;
  auto run = [&]() -> QCoro::Task<void> {
    value.emplace(co_await task);
    loop.quit();
  };
  auto runner = run();
  if (!value) loop.exec();
  return std::move(*value);
}

void BM_ConnectionTimeToFirstByte(benchmark::State& state) {
  const QUrl url(server().url(QStringLiteral("/ping")));
  auto connection = await(RawHttpConnection::connect(url, std::nullopt, {}, 5));
  for (auto _ : state) {
    const RawHttpReply reply = await(connection->get(url, false, {}, 1024, 5));
    state.SetIterationTime(reply.timeToFirstByte);
  }
}

void BM_BareSocketWriteToReadyRead(benchmark::State& state) {
  const QByteArray request = buildRequest(QUrl(server().url(QStringLiteral("/ping"))), {});
  const QByteArray reply = ostrel::ui::tools::testing::httpReply("pong");
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), server().port());
  socket.waitForConnected(5000);
  socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
  QEventLoop loop;
  double firstByte = 0;
  QByteArray received;
  QObject::connect(&socket, &QIODevice::readyRead, [&] {
    if (received.isEmpty()) firstByte = SystemToolsClock::now();
    received += socket.readAll();
    if (received.size() >= reply.size()) loop.quit();
  });
  for (auto _ : state) {
    received.clear();
    const double start = SystemToolsClock::now();
    socket.write(request);
    loop.exec();
    state.SetIterationTime(firstByte - start);
  }
}

BENCHMARK(BM_ConnectionTimeToFirstByte)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(BM_BareSocketWriteToReadyRead)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
