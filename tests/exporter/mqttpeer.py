#!/usr/bin/python3
# A Home Assistant stand-in for the exporter's MQTT tests, on Debian's
# paho-mqtt: "watch" prints every message of the topics as one JSON line
# (topic, payload, retain) until its stdin closes; "publish" sends one.
# --will-topic gives the client a retained last will, as an exporter has.
import argparse
import json
import os
import sys
import threading

import paho.mqtt.client as mqtt


def connect(args, on_connect=None):
    client = mqtt.Client()
    if args.user:
        with open(args.password_file, encoding="utf-8") as f:
            client.username_pw_set(args.user, f.readline().rstrip("\r\n"))
    if args.will_topic:
        client.will_set(args.will_topic, args.will_payload, qos=1, retain=True)
    if on_connect:
        client.on_connect = on_connect
    client.connect("127.0.0.1", args.port, keepalive=args.keepalive)
    return client


def watch(args):
    def on_connect(client, userdata, flags, rc):
        if rc != 0:
            print(json.dumps({"error": mqtt.connack_string(rc)}), flush=True)
            os._exit(1)
        for topic in args.topics:
            client.subscribe(topic, qos=0)
        print(json.dumps({"subscribed": True}), flush=True)

    def on_message(client, userdata, message):
        print(json.dumps({"topic": message.topic,
                          "payload": message.payload.decode("utf-8", "replace"),
                          "retain": bool(message.retain)}), flush=True)

    client = connect(args, on_connect)
    client.on_message = on_message

    # The test owns this process: when it goes, stdin closes and so does this.
    def wait_for_eof():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=wait_for_eof, daemon=True).start()
    client.loop_forever()


def publish(args):
    client = connect(args)
    client.loop_start()
    info = client.publish(args.topic, args.payload, qos=1, retain=args.retain)
    info.wait_for_publish()
    client.disconnect()
    client.loop_stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--user")
    parser.add_argument("--password-file")
    parser.add_argument("--keepalive", type=int, default=30)
    parser.add_argument("--will-topic")
    parser.add_argument("--will-payload", default="offline")
    commands = parser.add_subparsers(dest="command", required=True)
    w = commands.add_parser("watch")
    w.add_argument("topics", nargs="+")
    p = commands.add_parser("publish")
    p.add_argument("topic")
    p.add_argument("payload")
    p.add_argument("--retain", action="store_true")
    args = parser.parse_args()
    watch(args) if args.command == "watch" else publish(args)


if __name__ == "__main__":
    main()
