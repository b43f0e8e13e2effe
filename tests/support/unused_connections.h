#pragma once
// The connections a client opened to a loopback server of this process and never sent anything
// over, for a server that is stopping and should not wait for them.

namespace orvan::test {

// Shuts the reading side of every connection accepted on the loopback port in this process
// over which nothing has been received yet: whoever waits for its first request then reads the
// end of it at once. A connection that carried a request, whole or in part, is left alone, so an
// answer in progress still goes out.
void endUnusedConnections(int port);

} // namespace orvan::test
