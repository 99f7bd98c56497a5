// SPDX-License-Identifier: MIT
#include "platform/linux/pci/discrete_rule.h"

#include <string_view>
#include <utility>

namespace kestrel::platform {
namespace {

using R = DiscreteReason;

// The display adapters that are no GPU users mean, by the name of the kernel
// driver that binds them and by the PCI ids that driver's table matches. An
// empty driver name: that driver binds other cards too, and only the ids tell.
struct Adapter {
  DiscreteReason reason;
  std::string_view driver;
  std::uint16_t vendor;
  std::uint16_t device;
};

constexpr Adapter kAdapters[] = {
    // drivers/gpu/drm/ast/ast_drv.{c,h}: PCI_CHIP_AST2000, PCI_CHIP_AST2100.
    {R::kManagement, "ast", 0x1a03, 0x2000},
    {R::kManagement, "ast", 0x1a03, 0x2010},
    // drivers/gpu/drm/mgag200/mgag200_drv.c: the server chips G200 SE A, SE B,
    // EV, WB, EH, ER, EW3, EH3 (the driver binds the old G200 cards too).
    {R::kManagement, "", 0x102b, 0x0522},
    {R::kManagement, "", 0x102b, 0x0524},
    {R::kManagement, "", 0x102b, 0x0530},
    {R::kManagement, "", 0x102b, 0x0532},
    {R::kManagement, "", 0x102b, 0x0533},
    {R::kManagement, "", 0x102b, 0x0534},
    {R::kManagement, "", 0x102b, 0x0536},
    {R::kManagement, "", 0x102b, 0x0538},
    // drivers/gpu/drm/hisilicon/hibmc/hibmc_drm_drv.c.
    {R::kManagement, "hibmc-drm", 0x19e5, 0x1711},
    // drivers/gpu/drm/tiny/bochs.c: QEMU's standard VGA, and Simics'.
    {R::kEmulated, "bochs-drm", 0x1234, 0x1111},
    {R::kEmulated, "bochs-drm", 0x4321, 0x1111},
    // drivers/gpu/drm/tiny/cirrus.c: the Cirrus 5446 that QEMU and Xen emulate.
    {R::kEmulated, "cirrus", 0x1013, 0x00b8},
    // drivers/gpu/drm/qxl/qxl_drv.c.
    {R::kEmulated, "qxl", 0x1b36, 0x0100},
    // drivers/virtio/virtio_pci_common.c binds every virtio device; a GPU is
    // 0x1040 + VIRTIO_ID_GPU (include/uapi/linux/virtio_ids.h).
    {R::kEmulated, "virtio-pci", 0x1af4, 0x1050},
    // drivers/gpu/drm/vmwgfx/vmwgfx_drv.{c,h}: SVGA2, SVGA3.
    {R::kEmulated, "vmwgfx", 0x15ad, 0x0405},
    {R::kEmulated, "vmwgfx", 0x15ad, 0x0406},
    // drivers/gpu/drm/vboxvideo/vbox_drv.c.
    {R::kEmulated, "vboxvideo", 0x80ee, 0xbeef},
    // drivers/gpu/drm/hyperv/hyperv_drm_drv.c: PCI_DEVICE_ID_HYPERV_VIDEO.
    {R::kEmulated, "hyperv_drm", 0x1414, 0x5353},
};

// amdgpu never publishes a board file for an APU's graphics (see
// BoardFile), and every board of its has one: board_info on newer kernels
// (6.12 has it, 6.1 not), mem_busy_percent or pp_features (Vega 10 has only
// the latter) wherever power management runs. A board without them all
// (power management off on a kernel without board_info) is taken for an APU.
constexpr std::string_view kAmdgpu = "amdgpu";

std::optional<DiscreteReason> AdapterReason(const DiscreteFacts& facts) {
  for (const Adapter& adapter : kAdapters) {
    if (!adapter.driver.empty() && facts.driver == adapter.driver) return adapter.reason;
  }
  for (const Adapter& adapter : kAdapters) {
    if (facts.vendor == adapter.vendor && facts.device == adapter.device) return adapter.reason;
  }
  return std::nullopt;
}

}  // namespace

DiscreteVerdict JudgeDiscrete(const DiscreteFacts& facts) {
  if (facts.physicalFunction) return {R::kVirtualFunction, *facts.physicalFunction};
  if (const auto reason = AdapterReason(facts)) return {*reason, {}};
  if (facts.driver == kAmdgpu && !facts.boardFile) return {R::kIntegratedApu, {}};
  if (facts.address.domain == 0 && facts.address.bus == 0) return {R::kBusZero, {}};
  return {};
}

DiscreteVerdict JudgeDiscrete(const FsRoot& root, const DeviceFolder& folder, DiscreteFacts facts,
                              ReadFailures& failures) {
  facts.physicalFunction = failures.FoundDeciding(folder.PhysicalFunction(root));
  if (facts.driver == kAmdgpu) {
    for (const BoardFile file : kBoardFiles) {
      facts.boardFile = failures.FoundDeciding(folder.Has(root, file)).value_or(false);
      if (facts.boardFile) break;
    }
  }
  return JudgeDiscrete(facts);
}

}  // namespace kestrel::platform
