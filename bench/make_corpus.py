#!/usr/bin/env python3
"""Writes the benchmark corpus, the same bytes for the same seed on every machine.

  big/backup.bak  one file shaped like a database backup: runs of record-like text
                  with incompressible blocks and empty pages between them, about
                  3:1 at deflate level 6 (1 GiB by default)
  big/pages.bak   one file of 8 KiB database pages, like a backup of the data
                  files themselves: data pages (a page header, rows with row
                  headers, fixed columns and UTF-16 text, the slot array at the
                  page's end), index pages, pages of blobs that do not pack, and
                  empty pages, allocated eight at a time (same size as the first)
  small/          2,000 files of 1 to 64 KiB of mixed text (prose, CSV, logs,
                  settings, XML)

A corpus already in place with the same settings is left as it is.
"""

import argparse
import json
import os
import random
import struct
import sys

FIRST = ("Ana Maria João José Pedro Rui Carla Sofia Miguel Tiago Inês Rita Paulo Luís "
         "Helena Marta Nuno Bruno Filipa Joana Ricardo Diogo Teresa Vasco Beatriz").split()
LAST = ("Silva Santos Ferreira Pereira Oliveira Costa Rodrigues Martins Jesus Sousa "
        "Fernandes Gonçalves Gomes Lopes Marques Alves Almeida Ribeiro Pinto Carvalho "
        "Teixeira Moreira Correia Mendes Nunes Soares Vieira Monteiro Cardoso Rocha").split()
STREETS = ("Rua das Flores", "Avenida da Liberdade", "Rua Direita", "Largo do Carmo",
           "Travessa do Forno", "Rua de Santa Catarina", "Avenida Central", "Rua Nova",
           "Praça da República", "Rua do Comércio", "Estrada Nacional 10", "Rua da Igreja")
CITIES = ("Lisboa", "Porto", "Braga", "Coimbra", "Faro", "Aveiro", "Setúbal", "Évora",
          "Viseu", "Leiria", "Funchal", "Ponta Delgada", "Guimarães", "Almada")
PRODUCTS = [f"{kind} {size}" for kind in ("Parafuso", "Porca", "Anilha", "Cabo", "Tubo",
                                          "Válvula", "Junta", "Filtro", "Correia", "Rolamento")
            for size in ("M4", "M6", "M8", "M10", "M12", "3/4", "1/2", "20mm", "32mm", "50mm")]
STATES = ("PAGO", "PENDENTE", "ANULADO", "ENVIADO", "FATURADO")
WORDS = ("de a o que e do da em um para com não uma os no se na por mais as dos como mas "
         "foi ao ele das tem à seu sua ou ser quando muito nos já está eu também só pelo "
         "pela até isso ela entre era depois sem mesmo aos ter seus quem nas me esse eles "
         "estão você tinha foram essa num nem suas meu às minha têm numa pelos elas havia "
         "seja qual será nós tenho lhe deles essas esses pelas este fosse dele cliente "
         "encomenda fatura armazém entrega pagamento relatório sistema cópia segurança "
         "servidor base dados ficheiro pasta utilizador registo data valor total").split()

BIG_NAME = "backup.bak"
PAGES_NAME = "pages.bak"
PAGE_SIZE = 8192
PAGE_HEADER = 96
SETTINGS_NAME = "corpus.json"


def record_run(rng, size, counter):
    """Lines like a table export, `size` bytes or a little more."""
    lines = []
    total = 0
    choice, randrange = rng.choice, rng.randrange
    while total < size:
        counter[0] += 1
        line = (f"{counter[0]:09d};20{randrange(10, 25)}-{randrange(1, 13):02d}-"
                f"{randrange(1, 29):02d};{choice(FIRST)} {choice(LAST)} {choice(LAST)};"
                f"{choice(STREETS)} {randrange(1, 400)};{randrange(1000, 9999)}-"
                f"{randrange(100, 999)} {choice(CITIES)};{choice(PRODUCTS)};"
                f"{randrange(1, 500)};{randrange(1, 100000) / 100:.2f};{choice(STATES)}\r\n")
        lines.append(line)
        total += len(line)
    return "".join(lines).encode("utf-8")


def empty_pages(rng, size):
    """Database pages with a small header and nothing else."""
    page = 8192
    out = bytearray()
    while len(out) < size:
        header = rng.randbytes(96)
        out += header + bytes(page - len(header))
    return bytes(out)


def write_big(path, size, seed):
    rng = random.Random(seed)
    counter = [0]
    written = 0
    with open(path, "wb") as out:
        while written < size:
            kind = rng.random()
            if kind < 0.70:
                chunk = record_run(rng, rng.randrange(64 * 1024, 512 * 1024), counter)
            elif kind < 0.92:
                # Already packed data: pictures, packed columns, encrypted pages.
                chunk = rng.randbytes(rng.randrange(16 * 1024, 96 * 1024))
            else:
                chunk = empty_pages(rng, rng.randrange(16 * 1024, 256 * 1024))
            chunk = chunk[: size - written]
            out.write(chunk)
            written += len(chunk)


def page_header(rng, page_id, kind, slots, free, object_id):
    """96 bytes like a database page's header: ids, counts, a log position."""
    head = struct.pack("<BBBBHHHHIIIHHQII", 1, kind, 0, 4, slots, free, PAGE_HEADER + 1, 0,
                       page_id, object_id, rng.getrandbits(32), rng.randrange(1, 9), 0,
                       rng.getrandbits(40), page_id - 1, page_id + 1)
    return head + bytes(PAGE_HEADER - len(head))


def data_page(rng, page_id, object_id, counter):
    """Rows of a customer/orders table: row header, fixed columns, variable text."""
    body = bytearray()
    offsets = []
    choice, randrange = rng.choice, rng.randrange
    while True:
        counter[0] += 1
        name = f"{choice(FIRST)} {choice(LAST)} {choice(LAST)}".encode("utf-16-le")
        street = f"{choice(STREETS)} {randrange(1, 400)}".encode("utf-16-le")
        city = choice(CITIES).encode("utf-16-le")
        product = choice(PRODUCTS).encode("utf-16-le")
        fixed = struct.pack("<IIHqdB", counter[0], 730000 + randrange(9000), randrange(1, 500),
                            randrange(1, 10000000), randrange(1, 100000) / 100,
                            randrange(len(STATES)))
        var = [name, street, city, product]
        ends = []
        at = 4 + len(fixed) + 2 + 1 + 2 + 2 * len(var)
        for column in var:
            at += len(column)
            ends.append(at)
        row = (struct.pack("<BBH", 0x30, 0, 4 + len(fixed)) + fixed
               + struct.pack("<HB", 7 + len(var), 0) + struct.pack("<H", len(var))
               + struct.pack(f"<{len(var)}H", *ends) + b"".join(var))
        if PAGE_HEADER + len(body) + len(row) + 2 * (len(offsets) + 1) > PAGE_SIZE:
            break
        offsets.append(PAGE_HEADER + len(body))
        body += row
    free = PAGE_SIZE - PAGE_HEADER - len(body) - 2 * len(offsets)
    slots = struct.pack(f"<{len(offsets)}H", *reversed(offsets))
    return (page_header(rng, page_id, 1, len(offsets), free, object_id) + body + bytes(free)
            + slots)


def index_page(rng, page_id, object_id, first_key):
    """Sorted keys with the child page each points to."""
    rows = []
    key = first_key
    count = (PAGE_SIZE - PAGE_HEADER) // (16 + 2)
    for _ in range(count):
        key += rng.randrange(1, 40)
        rows.append(struct.pack("<BIIIHB", 0x06, key, rng.randrange(1, 1 << 20), 1,
                                rng.randrange(1, 4), 0))
    body = b"".join(rows)
    offsets = [PAGE_HEADER + 16 * i for i in range(count)]
    free = PAGE_SIZE - PAGE_HEADER - len(body) - 2 * count
    return (page_header(rng, page_id, 2, count, free, object_id) + body + bytes(free)
            + struct.pack(f"<{count}H", *reversed(offsets)))


def write_pages(path, size, seed):
    """8 KiB pages in extents of eight of one kind, as databases allocate them."""
    rng = random.Random(seed)
    counter = [0]
    page_id = 0
    written = 0
    with open(path, "wb") as out:
        while written < size:
            kind = rng.random()
            object_id = rng.randrange(100, 140)
            extent = []
            for _ in range(8):
                page_id += 1
                if kind < 0.55:
                    extent.append(data_page(rng, page_id, object_id, counter))
                elif kind < 0.67:
                    extent.append(index_page(rng, page_id, object_id, rng.getrandbits(24)))
                elif kind < 0.85:
                    # Pictures and documents kept as blobs: already packed.
                    extent.append(page_header(rng, page_id, 3, 1, 0, object_id)
                                  + rng.randbytes(PAGE_SIZE - PAGE_HEADER))
                else:
                    extent.append(page_header(rng, page_id, 1, 0, PAGE_SIZE - PAGE_HEADER,
                                              object_id) + bytes(PAGE_SIZE - PAGE_HEADER))
            chunk = b"".join(extent)[: size - written]
            out.write(chunk)
            written += len(chunk)


def prose(rng, size):
    out = []
    total = 0
    while total < size:
        sentence = " ".join(rng.choice(WORDS) for _ in range(rng.randrange(6, 18)))
        sentence = sentence[0].upper() + sentence[1:] + ". "
        if rng.random() < 0.15:
            sentence += "\n\n"
        out.append(sentence)
        total += len(sentence.encode("utf-8"))
    return "".join(out).encode("utf-8")


def log_lines(rng, size):
    out = []
    total = 0
    levels = ("INFO", "INFO", "INFO", "AVISO", "ERRO", "DEBUG")
    while total < size:
        line = (f"2024-{rng.randrange(1, 13):02d}-{rng.randrange(1, 29):02d} "
                f"{rng.randrange(24):02d}:{rng.randrange(60):02d}:{rng.randrange(60):02d}."
                f"{rng.randrange(1000):03d} [{rng.choice(levels)}] "
                f"{' '.join(rng.choice(WORDS) for _ in range(rng.randrange(3, 10)))} "
                f"id={rng.getrandbits(32):08x}\n")
        out.append(line)
        total += len(line)
    return "".join(out).encode("utf-8")


def settings(rng, size):
    out = []
    total = 0
    while total < size:
        section = f"[{rng.choice(WORDS).capitalize()}{rng.randrange(100)}]\r\n"
        out.append(section)
        total += len(section)
        for _ in range(rng.randrange(3, 12)):
            line = f"{rng.choice(WORDS)}_{rng.choice(WORDS)}={rng.randrange(100000)}\r\n"
            out.append(line)
            total += len(line)
    return "".join(out).encode("utf-8")


def xml(rng, size):
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n<registos>\n']
    total = len(out[0])
    while total < size:
        item = (f'  <registo id="{rng.getrandbits(24)}" data="2024-{rng.randrange(1, 13):02d}-'
                f'{rng.randrange(1, 29):02d}">\n    <nome>{rng.choice(FIRST)} {rng.choice(LAST)}'
                f'</nome>\n    <cidade>{rng.choice(CITIES)}</cidade>\n    <valor>'
                f'{rng.randrange(1, 100000) / 100:.2f}</valor>\n  </registo>\n')
        out.append(item)
        total += len(item.encode("utf-8"))
    return "".join(out).encode("utf-8")


def write_small(folder, count, seed):
    rng = random.Random(seed)
    kinds = ((".txt", prose), (".csv", None), (".log", log_lines), (".ini", settings),
             (".xml", xml))
    counter = [0]
    for i in range(count):
        extension, make = rng.choice(kinds)
        size = rng.randrange(1024, 64 * 1024 + 1)
        data = record_run(rng, size, counter) if make is None else make(rng, size)
        with open(os.path.join(folder, f"doc{i:04d}{extension}"), "wb") as out:
            out.write(data[:size])


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder", help="where the corpus goes")
    parser.add_argument("--seed", type=int, default=2008)
    parser.add_argument("--big-mib", type=int, default=1024, help="size of the big file")
    parser.add_argument("--small-count", type=int, default=2000, help="number of small files")
    args = parser.parse_args()

    wanted = {"seed": args.seed, "big_mib": args.big_mib, "small_count": args.small_count,
              "version": 2}
    settings_path = os.path.join(args.folder, SETTINGS_NAME)
    try:
        with open(settings_path) as f:
            if json.load(f) == wanted:
                print(f"corpus in {args.folder} is ready")
                return 0
    except (OSError, ValueError):
        pass

    big = os.path.join(args.folder, "big")
    small = os.path.join(args.folder, "small")
    for folder in (big, small):
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
    if os.path.exists(settings_path):
        os.remove(settings_path)

    print(f"writing {args.big_mib} MiB to {big}/{BIG_NAME} ...", flush=True)
    write_big(os.path.join(big, BIG_NAME), args.big_mib * 1024 * 1024, args.seed)
    print(f"writing {args.big_mib} MiB of pages to {big}/{PAGES_NAME} ...", flush=True)
    write_pages(os.path.join(big, PAGES_NAME), args.big_mib * 1024 * 1024, args.seed + 2)
    print(f"writing {args.small_count} small files to {small} ...", flush=True)
    write_small(small, args.small_count, args.seed + 1)
    with open(settings_path, "w") as f:
        json.dump(wanted, f)
    print("done")
    return 0


if __name__ == "__main__":
    sys.exit(main())
