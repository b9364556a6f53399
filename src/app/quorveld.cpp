// quorveld: the run without windows, for a box that is always on. Qt Core and D-Bus only.
#include "app/service.h"
#include "desktop/desktop_notifier.h"
#include "desktop/session_watch.h"
#include "desktop/termination_signals.h"
#include "settings/history_location.h"
#include "settings/service_options.h"
#include "settings/settings_file.h"
#include "text/program_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace quorvel;

constexpr const char* system_settings_file = "/etc/quorvel/quorveld.ini";

// Run by systemd with a state directory (the system service), the file under /etc and the history
// in that directory; run by a user, where the desktop program keeps both.
std::string default_settings_file() {
  if (std::getenv("STATE_DIRECTORY") != nullptr || ::geteuid() == 0) return system_settings_file;
  return settings_path();
}

std::string default_history_file(const std::string& settings_file) {
  if (const char* state = std::getenv("STATE_DIRECTORY"))
    return std::string(state) + "/history.sqlite";
  return history_path(settings_file);
}

struct service_command_line {
  QCommandLineOption config{
      {"c", "config"},
      "设置文件（默认：" + QString(system_settings_file) + " 或用户的 ini.ini）",
      "FILE"};
  QCommandLineOption check_config{"check-config", "只检查设置文件，然后退出"};
  QCommandLineOption log_probes{"log-probes", "每次探测都输出一行"};
  QCommandLineOption gateway{"gateway", "网关地址（覆盖设置文件）", "ADDRESS"};
  QCommandLineOption external{"external", "外网主机（覆盖设置文件）", "HOST"};
  QCommandLineOption history{"history", "历史记录文件（默认：服务的状态目录或用户的数据目录）",
                             "FILE"};
};

int check_only(const std::string& settings_file) {
  const service_options_reading reading = read_service_options(settings_file);
  for (const std::string& note : reading.notes) std::fprintf(stderr, "%s\n", note.c_str());
  for (const std::string& refusal : reading.refusals) std::fprintf(stderr, "%s\n", refusal.c_str());
  if (!reading.refusals.empty()) return 1;
  std::printf("%s：设置有效\n", settings_file.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("quorveld"));
  QCoreApplication::setApplicationVersion(
      QString::fromUtf8(program_version().data(), static_cast<int>(program_version().size())));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Quorvel 的无界面服务：持续监测网关与外网。"));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  service_command_line line;
  parser.addOptions(
      {line.config, line.check_config, line.log_probes, line.gateway, line.external, line.history});
  if (!parser.parse(app.arguments()) || !parser.positionalArguments().isEmpty()) {
    const QString error = parser.errorText().isEmpty() ? QStringLiteral("多余的参数：") +
                                                             parser.positionalArguments().join(' ')
                                                       : parser.errorText();
    std::fprintf(stderr, "quorveld: %s\n", qPrintable(error));
    return 2;
  }
  if (parser.isSet(help)) parser.showHelp(0);
  if (parser.isSet(version)) parser.showVersion();

  service_setup setup;
  setup.settings_file =
      parser.isSet(line.config) ? parser.value(line.config).toStdString() : default_settings_file();
  if (parser.isSet(line.check_config)) return check_only(setup.settings_file);
  setup.history_file = parser.isSet(line.history) ? parser.value(line.history).toStdString()
                                                  : default_history_file(setup.settings_file);
  setup.log_probes = parser.isSet(line.log_probes);
  if (parser.isSet(line.gateway)) setup.gateway = parser.value(line.gateway).toStdString();
  if (parser.isSet(line.external)) setup.external = parser.value(line.external).toStdString();
  setup.host = echo_run_host_setup();

  service watch(std::move(setup));
  QObject::connect(&watch, &service::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  termination_signals signals_watch([&watch](int signal_number) {
    if (signal_number == SIGHUP) {
      watch.reload();
    } else {
      watch.end();
    }
  });
  if (!watch.begin()) return 1;
  return QCoreApplication::exec();
}
