// The outbounds of other networks: a DOMAIN line's folders as the mailer
// lays them out, made, read back and walked beside the main outbound.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/settings.h"
#include "outbound/areas.h"
#include "outbound/domains.h"
#include "outbound/names.h"
#include "outbound_pass/pass_fixture.h"

namespace {

class DomainsTest : public passtest::PassFixture {
 protected:
  void SetUp() override {
    PassFixture::SetUp();
    DomainLine d;
    d.name = "fsxnet";
    d.folder = path("FSX");
    d.zones = {21, 22, 4095};
    cfg.networks.domains.push_back(d);
    DomainLine big;
    big.name = "bignet";
    big.folder = path("BIG");
    big.zones = {5000};
    cfg.networks.domains.push_back(big);
  }
};

TEST_F(DomainsTest, ZoneFoldersOfEachNetwork) {
  EXPECT_EQ(zone_dir(2), cfg.outbound);
  EXPECT_EQ(zone_dir(3), path("OUT") + ".003\\");
  EXPECT_EQ(zone_dir(21), path("FSX") + "\\");  // the first zone: no extension
  EXPECT_EQ(zone_dir(22), path("FSX") + ".016\\");
  EXPECT_EQ(zone_dir(4095), path("FSX") + ".fff\\");
  EXPECT_EQ(zone_dir(5000), path("BIG") + "\\");
  EXPECT_EQ(node_stem(Address{22, 1, 1, 0}), path("FSX") + ".016\\00010001");
  EXPECT_EQ(zone_dir_parent(22), dir_.path() + "/");
  EXPECT_TRUE(zone_has_folder(5000));
  EXPECT_FALSE(zone_has_folder(4096));
  EXPECT_EQ(domain_name_of(22), "fsxnet");
  EXPECT_EQ(domain_name_of(3), cfg.primary_domain);

  uint16_t z = 0;
  const DomainLine& d = cfg.networks.domains[0];
  EXPECT_TRUE(read_domain_dir(d, "FSX", &z));
  EXPECT_EQ(z, 21);
  EXPECT_TRUE(read_domain_dir(d, "fsx.016", &z));
  EXPECT_EQ(z, 22);
  EXPECT_FALSE(read_domain_dir(d, "FSX.015", &z));  // the first zone spelt with its extension
  EXPECT_FALSE(read_domain_dir(d, "FSX.003", &z));  // not a zone of the network
  EXPECT_FALSE(read_domain_dir(d, "FSX.16", &z));
  EXPECT_FALSE(read_domain_dir(d, "FSXNET", &z));
  // A zone of another network is never read from the main outbound.
  EXPECT_FALSE(read_zone_dir("OUT.015", &z));
  EXPECT_TRUE(read_zone_dir("OUT.003", &z));
}

// New folders: the domain's own as the platform spells a new part (lower
// case), its zone folders spelt like it on the disk.
TEST_F(DomainsTest, FoldersAreMadeAsTheMailerSpellsThem) {
  bool made = false;
  ASSERT_EQ(make_zone_dir(21, &made), 0);
  EXPECT_TRUE(made);
  EXPECT_TRUE(std::filesystem::is_directory(path("fsx")));
  ASSERT_EQ(make_zone_dir(22, &made), 0);
  EXPECT_TRUE(std::filesystem::is_directory(path("fsx.016")));
  ASSERT_EQ(make_zone_dir(22, &made), 0);
  EXPECT_FALSE(made);

  std::filesystem::create_directories(path("Big"));
  ASSERT_EQ(make_zone_dir(5000, &made), 0);
  EXPECT_FALSE(made);  // it is there, in another spelling
}

TEST_F(DomainsTest, EveryNetworksOutboundIsWalked) {
  for (const char* d : {"OUT", "OUT.015", "fsx", "fsx.016", "fsx.015", "fsx.003", "fsx/00010064.pnt", "big"})
    std::filesystem::create_directories(path(d));
  const std::vector<OutboundArea> a = find_dirs();
  std::vector<std::pair<uint16_t, uint8_t>> got;
  for (const OutboundArea& x : a) got.emplace_back(x.zone, x.pnt);
  std::sort(got.begin(), got.end());
  const std::vector<std::pair<uint16_t, uint8_t>> want = {{2, 0}, {21, 0}, {21, 1}, {22, 0}, {5000, 0}};
  EXPECT_EQ(got, want);
  for (const OutboundArea& x : a)
    if (x.pnt) {
      EXPECT_EQ(area_path(x), path("FSX") + "\\00010064.PNT\\");
    }
}

}  // namespace
