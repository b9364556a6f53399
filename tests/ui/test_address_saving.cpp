// The gateway address box in the main window: what it saves (the stored bytes at start, the box's
// text on a change, a picked gateway, a pasted line).
#include "../widgets/route_table.h"
#include "hosted_main_window.h"
#include "widgets/address_edit.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace quorvel;
using testing::route_table;

namespace {

QByteArray file_bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class test_address_saving : public QObject {
  Q_OBJECT

private slots:
  void window_saves_the_stored_bytes_data();
  void window_saves_the_stored_bytes();
  void window_saves_a_picked_gateway_and_a_pasted_line();
};

// The address written back at start is the stored bytes, whatever the box makes of them; the
// first change the user makes writes the box's text.
void test_address_saving::window_saves_the_stored_bytes_data() {
  QTest::addColumn<QByteArray>("stored");
  QTest::addColumn<QString>("shown");
  QTest::newRow("not UTF-8") << QByteArray("127.0.0.1\xff\xfe") << QString("127.0.0.1\uFFFD\uFFFD");
  QTest::newRow("code page 936") << QByteArray("\xcd\xf8\xb9\xd8")
                                 << QString("\uFFFD\uFFFD\uFFFD\uFFFD");
  QTest::newRow("overlong form") << QByteArray("127.0.0.1\xc0\xae")
                                 << QString("127.0.0.1\uFFFD\uFFFD");
  QTest::newRow("UTF-8") << QByteArray("网关 127.0.0.1") << QString("网关 127.0.0.1");
  QTest::newRow("plain") << QByteArray("127.0.0.1") << QString("127.0.0.1");
}

void test_address_saving::window_saves_the_stored_bytes() {
  QFETCH(QByteArray, stored);
  QFETCH(QString, shown);
  QTemporaryDir dir;
  const QString ini = dir.filePath(QStringLiteral("ini.ini"));
  const QByteArray file = "[pingtest]\ngway_ip=" + stored +
                          "\ngway_pi_start=0\ngway_ou_start=0\n"
                          "outer_pi_start=0\nouter_ou_start=0\n";
  QFile out(ini);
  QVERIFY(out.open(QIODevice::WriteOnly));
  out.write(file);
  out.close();
  hosted_main_window window(hosted_window_setup{ini.toStdString(), {}, {}});
  auto* box = window.findChild<address_edit*>(QStringLiteral("编辑框"));
  QVERIFY(box);
  QCOMPARE(box->text(), shown);
  QCOMPARE(file_bytes(ini), file);
  box->setFocus();
  box->end(false);
  QTest::keyClick(box, Qt::Key_5);
  QByteArray typed = file;
  typed.replace("gway_ip=" + stored, "gway_ip=" + (shown + "5").toUtf8());
  QCOMPARE(file_bytes(ini), typed);
}

void test_address_saving::window_saves_a_picked_gateway_and_a_pasted_line() {
  QTemporaryDir dir;
  const QString ini = dir.filePath(QStringLiteral("ini.ini"));
  hosted_main_window window(hosted_window_setup{ini.toStdString(), {}, {}});
  auto* box = window.findChild<address_edit*>(QStringLiteral("编辑框"));
  QVERIFY(box);
  box->set_route_source([] { return route_table({"192.0.2.1"}); });
  std::unique_ptr<QMenu> menu(box->make_context_menu());
  menu->actions().back()->trigger();
  QVERIFY(file_bytes(ini).contains("\ngway_ip=192.0.2.1\n"));
  box->selectAll();
  QGuiApplication::clipboard()->setText(QStringLiteral("127.0.0.8\n127.0.0.9"));
  QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(box->text(), QStringLiteral("127.0.0.8"));
  QVERIFY(file_bytes(ini).contains("\ngway_ip=127.0.0.8\n"));
}

QTEST_MAIN(test_address_saving)

#include "test_address_saving.moc"
