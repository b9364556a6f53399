#include "app/command_line.h"

#include "text/program_version.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QRegularExpression>

#include <array>

namespace quorvel {

namespace {

constexpr int usage_error = 2;

// QGuiApplication's and QApplication's own options, X11's included; QApplication removes them
// from argv once it has used them. Session managers restart a program with -session.
constexpr std::array qt_options_with_value{"platform",
                                           "platformpluginpath",
                                           "platformtheme",
                                           "plugin",
                                           "qwindowgeometry",
                                           "qwindowicon",
                                           "qwindowtitle",
                                           "session",
                                           "display",
                                           "geometry",
                                           "name",
                                           "title",
                                           "icon",
                                           "style",
                                           "stylesheet",
                                           "qmljsdebugger",
                                           "dialogs",
                                           "fontengine"};
constexpr std::array qt_flags{"reverse", "widgetcount", "nograb", "dograb", "sync"};

QString help_text() {
  return QStringLiteral(
      "用法：quorvel [选项]\n"
      "检查局域网网关和外网的延迟、丢包与断流。\n"
      "\n"
      "选项：\n"
      "  --start        启动后立即开始测试（使用保存的设置）\n"
      "  --tray         启动时隐藏到系统托盘（最多等托盘 30 秒，否则最小化）\n"
      "  -h, --help     显示本帮助并退出\n"
      "  -v, --version  显示版本并退出\n"
      "\n"
      "已有一个 Quorvel 在本会话中运行时，带 --start 或 --tray 启动会把参数交给它并退出；\n"
      "不带选项启动时，若它隐藏在托盘中，则显示它的主窗口。\n"
      "也接受 Qt 的通用选项，如 -platform、-display、-style、-session。\n");
}

QString version_text() {
  return QStringLiteral("quorvel ") + QString::fromUtf8(program_version()) + QLatin1Char('\n');
}

void add_qt_options(QCommandLineParser& parser) {
  for (const char* name : qt_options_with_value) {
    QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : qt_flags) {
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
}

// The option as it was typed, with its dashes.
QString as_typed(const QStringList& arguments, const QString& name) {
  for (const QString& argument : arguments.mid(1)) {
    const QString word = argument.section(QLatin1Char('='), 0, 0);
    if (word == QLatin1Char('-') + name || word == QStringLiteral("--") + name) return word;
  }
  return QStringLiteral("--") + name;
}

// QCommandLineParser says it in English; the option is the one in quotes.
QString missing_value(const QString& error) {
  const QRegularExpressionMatch quoted = QRegularExpression(QStringLiteral("'(.*)'")).match(error);
  if (!quoted.hasMatch()) return QStringLiteral("选项有误");
  return QStringLiteral("选项 %1 缺少值").arg(quoted.captured(1));
}

command_line refusal(const QString& what) {
  command_line result;
  result.what = command_line::outcome::exit;
  result.exit_code = usage_error;
  result.error = QStringLiteral("quorvel：%1。用 quorvel --help 查看可用的选项。\n").arg(what);
  return result;
}

command_line finished(const QString& output) {
  command_line result;
  result.what = command_line::outcome::exit;
  result.output = output;
  return result;
}

}  // namespace

command_line parse_command_line(const QStringList& arguments) {
  QCommandLineParser parser;
  // Qt's own options come with one dash and a whole word: -platform, not -p -l -a ...
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption start(QStringLiteral("start"));
  const QCommandLineOption tray(QStringLiteral("tray"));
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
  parser.addOptions({start, tray, help, version});
  add_qt_options(parser);
  if (!parser.parse(arguments)) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
      return refusal(QStringLiteral("未知的选项 %1").arg(as_typed(arguments, unknown.first())));
    return refusal(missing_value(parser.errorText()));
  }
  if (parser.isSet(help)) return finished(help_text());
  if (parser.isSet(version)) return finished(version_text());
  if (!parser.positionalArguments().isEmpty())
    return refusal(QStringLiteral("多余的参数 %1").arg(parser.positionalArguments().first()));
  command_line result;
  result.options.start = parser.isSet(start);
  result.options.tray = parser.isSet(tray);
  result.platform = parser.value(QStringLiteral("platform"));
  return result;
}

QStringList arguments_of(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  return arguments;
}

}  // namespace quorvel
