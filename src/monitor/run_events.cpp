#include "monitor/run_events.h"

namespace quorvel {

std::string_view end_kind_text(run_end_kind kind) {
  switch (kind) {
    case run_end_kind::running:
      return "运行中";
    case run_end_kind::stopped:
      return "停止";
    case run_end_kind::quit:
      return "退出";
    case run_end_kind::session_end:
      return "注销或关机";
    case run_end_kind::abnormal:
      return "未正常结束";
  }
  return {};
}

}  // namespace quorvel
