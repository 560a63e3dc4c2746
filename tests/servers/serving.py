"""Start-up steps the test servers share."""

import os
import ssl


def use_tls(server, cert, key):
    """Serves HTTPS from then on with the certificate chain and key (PEM files)."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)


def announce_port(port, port_file):
    """Writes the port whole under its final name, so that the test never reads half of it."""
    temp = port_file + ".tmp"
    with open(temp, "w") as out:
        out.write("%d\n" % port)
    os.rename(temp, port_file)
