#pragma once

#include <QtGlobal>

// The loopback ports that the tests running the tools bind, one range per test program,
// so that CTest can run any of them side by side. Only the status port itself is shared,
// under the udp_status_port lock.
namespace TestPorts {

inline constexpr quint16 DecodeAs = 26600;       // written into capture files only
inline constexpr quint16 CompanionTools = 26601; // to 26610
inline constexpr quint16 ExporterUdp = 26620;    // to 26629
inline constexpr quint16 ExporterRelayUdp = 26630;
inline constexpr quint16 ExporterPairUdp = 26631; // and 26632
inline constexpr quint16 ExporterHttp = 26640;    // to 26649
inline constexpr quint16 ExporterHttpUdp = 26650; // to 26654
inline constexpr quint16 ExporterHttpTcp = 26655; // to 26659
inline constexpr quint16 ExporterRelayHttp = 26660;
inline constexpr quint16 ExporterPairHttp = 26661; // and 26662
inline constexpr quint16 PrometheusUdp = 26670;
inline constexpr quint16 PrometheusHttp = 26671;
inline constexpr quint16 DashboardUdp = 26672;
inline constexpr quint16 DashboardHttp = 26673;
inline constexpr quint16 AlertDeliveryUdp = 26674;
inline constexpr quint16 AlertDeliveryHttp = 26675;
inline constexpr quint16 FederationUdp = 26676;
inline constexpr quint16 FederationHttp = 26677;
inline constexpr quint16 ExporterDocUdp = 26678;
inline constexpr quint16 ExporterDocHttp = 26679;
inline constexpr quint16 ExporterDocForward = 26680; // sent to only
inline constexpr quint16 RoutersPageUdp = 26682;     // read by routerspage_browser.py
inline constexpr quint16 RoutersPageHttp = 26683;
inline constexpr quint16 ExporterTlsUdp = 26690;
inline constexpr quint16 ExporterTlsHttp = 26691;
inline constexpr quint16 RemoteWriteSiteAUdp = 26710;
inline constexpr quint16 RemoteWriteSiteAHttp = 26711;
inline constexpr quint16 RemoteWriteSiteBUdp = 26712;
inline constexpr quint16 RemoteWriteSiteBHttp = 26713;
// The sizing benchmark's exporters (bench/bench_remotewrite), one port pair each.
inline constexpr quint16 RemoteWriteBenchUdp = 26720;  // to 26727
inline constexpr quint16 RemoteWriteBenchHttp = 26730; // to 26737
inline constexpr quint16 RelayUdp = 26760;             // and 26761
inline constexpr quint16 ExporterLoadUdp = 26780;
inline constexpr quint16 ExporterLoadHttp = 26781;
inline constexpr quint16 ExporterAddressesHttp = 26800; // and 26801
inline constexpr quint16 ExporterAddressesUdp = 26802;
inline constexpr quint16 PrometheusRelay = 26803; // between Prometheus and the exporter
inline constexpr quint16 ExporterReadyUdp = 26804;
inline constexpr quint16 ExporterReadyHttp = 26805;
inline constexpr quint16 PageWaitsHttp = 26806;
inline constexpr quint16 ExporterCountersUdp = 26807;
inline constexpr quint16 ExporterCountersHttp = 26808;
// The routers page at the router bound, in the browser test and in its benchmark
// (bench/routerspage_bench.py); all read by the Python scripts.
inline constexpr quint16 RoutersFleetUdp = 26820;
inline constexpr quint16 RoutersFleetHttp = 26821;
inline constexpr quint16 RoutersPageBenchUdp = 26822;
inline constexpr quint16 RoutersPageBenchHttp = 26823;
inline constexpr quint16 WebConfigSuiteUdp = 26830;
inline constexpr quint16 WebConfigSuiteHttp = 26831;
inline constexpr quint16 ReceptionThreadUdp = 26860;
inline constexpr quint16 ExporterGzipUdp = 26861;
inline constexpr quint16 ExporterGzipHttp = 26862;
inline constexpr quint16 ExporterRateLimitUdp = 26840;
inline constexpr quint16 ExporterRateLimitHttp = 26841;
inline constexpr quint16 ExporterSocketUdp = 26842;
inline constexpr quint16 ExporterSocketHttp = 26843;    // and 26844, held by systemd's tool
inline constexpr quint16 ExporterSocketIgnored = 26845; // given and never bound
inline constexpr quint16 WebConfigRollbackHttp = 26870;

} // namespace TestPorts
