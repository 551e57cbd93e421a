// The program under the sweep Env (sweep_env.h): the run of build/orx,
// with its mutating calls counted and the k-th stopped, failed or cut
// short, as the environment says:
//   ORX_SWEEP_MODE    count | stop | fail | short | order
//   ORX_SWEEP_AT      k, from 1
//   ORX_SWEEP_ERROR   ENOSPC | EIO | EACCES (fail)
//   ORX_SWEEP_THREADS 0: the Env allows no second thread
//   ORX_SWEEP_FILES   the open-file limit it reports (small batches)
//   ORX_SWEEP_REPORT  file that gets one line per call described (order:
//                     one line per fault of the order of flushes)
// A stopped run ends with exit code 99.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "order_env.h"
#include "platform/env.h"
#include "run/sequence.h"
#include "sweep_env.h"

namespace {

std::string var(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

int main(int argc, char** argv) {
  sweep::Plan plan;
  const std::string mode = var("ORX_SWEEP_MODE");
  if (mode == "order") {
    sweep::Plan count;
    count.threads = var("ORX_SWEEP_THREADS") != "0";
    count.files = static_cast<unsigned>(std::atol(var("ORX_SWEEP_FILES").c_str()));
    plat::set_env(new order::OrderEnv(new sweep::SweepEnv(plat::env(), count), var("ORX_SWEEP_REPORT")));
    orx_main(argc, argv);
  }
  plan.mode = mode == "stop"    ? sweep::Mode::Stop
              : mode == "fail"  ? sweep::Mode::Fail
              : mode == "short" ? sweep::Mode::Short
                                : sweep::Mode::Count;
  plan.at = std::atol(var("ORX_SWEEP_AT").c_str());
  const std::string err = var("ORX_SWEEP_ERROR");
  plan.error = err == "EIO" ? EIO : err == "EACCES" ? EACCES : ENOSPC;
  plan.threads = var("ORX_SWEEP_THREADS") != "0";
  plan.files = static_cast<unsigned>(std::atol(var("ORX_SWEEP_FILES").c_str()));
  plan.report = var("ORX_SWEEP_REPORT");
  // Never destroyed: the run ends through exit() while the Env is in use.
  plat::set_env(new sweep::SweepEnv(plat::env(), plan));
  orx_main(argc, argv);
}
